// A plain-text editor for stored HTML (signature, organisation footer): seeded with the text of
// the initial HTML and reporting the edited text as HTML after every change. It takes the same
// inputs as the rich-text editor, so that one can stand in its place.
import { useState } from "react";
import { htmlToPlain, plainToHtml } from "./plainText";

export interface HtmlEditorProps {
  initialHtml: string;
  placeholder: string;
  label: string;
  onChange: (html: string) => void;
}

export function PlainHtmlEditor({ initialHtml, placeholder, label, onChange }: HtmlEditorProps) {
  // Seeded once: the user's own edits never re-seed the editor while it is shown.
  const [text, setText] = useState(() => htmlToPlain(initialHtml));
  return (
    <textarea
      className="settings-editor"
      rows={5}
      value={text}
      placeholder={placeholder}
      aria-label={label}
      onChange={(e) => {
        setText(e.target.value);
        onChange(plainToHtml(e.target.value));
      }}
    />
  );
}
