// The formatted-text field with its toolbar: the message body of the compose window, the
// signature and the organisation footer in the settings. Its content is HTML made by the
// browser's editing engine; formatting is applied to the selection, which the toolbar never takes
// away. What it is given to show is cleaned first, as pasted HTML is.
import {
  AlignCenter,
  AlignLeft,
  AlignRight,
  Bold,
  Eraser,
  Image as ImageIcon,
  Italic,
  Link,
  List,
  ListOrdered,
  Minus,
  Quote,
  Strikethrough,
  Underline,
} from "lucide-react";
import { useEffect, useRef, useState, type ClipboardEvent, type DragEvent } from "react";
import { useTexts } from "../../i18n/locale-store";
import type { Icon } from "../Icon";
import { IconButton } from "../IconButton";
import { isSafeLinkTarget, sanitizeEditorHtml } from "./editorHtml";
import { embeddableImage, imageFragment } from "./imageSizing";
import { fontAtCaret, FONTS, sizeAtCaret, SIZES, type SizeValue } from "./editorRules";
import "./RichTextEditor.css";

export interface RichTextEditorProps {
  /** Shown when created and whenever it changes. */
  initialHtml: string;
  onChange: (html: string) => void;
  /** Shown while the editor is empty; also its accessible name unless `label` is given. */
  placeholder: string;
  label?: string;
  autoFocus?: boolean;
  /** Asks for a link address; the browser's prompt by default. */
  prompt?: (question: string) => string | null;
}

type Command = [name: string, value?: string];

export function RichTextEditor({
  initialHtml,
  onChange,
  placeholder,
  label = placeholder,
  autoFocus = false,
  prompt = (q) => globalThis.prompt(q),
}: RichTextEditorProps) {
  const t = useTexts();
  const surface = useRef<HTMLDivElement>(null);
  const saved = useRef<Range | null>(null);
  const imageInput = useRef<HTMLInputElement>(null);
  const [font, setFont] = useState(FONTS[0].value);
  const [size, setSize] = useState<SizeValue>("3");
  const [empty, setEmpty] = useState(initialHtml === "");
  const changed = useRef(onChange);
  changed.current = onChange;

  const report = () => {
    const html = surface.current?.innerHTML ?? "";
    setEmpty((surface.current?.textContent ?? "") === "" && !/<(img|hr)\b/i.test(html));
    changed.current(html);
  };

  useEffect(() => {
    const node = surface.current;
    if (!node) return;
    node.innerHTML = sanitizeEditorHtml(initialHtml);
    setEmpty((node.textContent ?? "") === "" && !/<(img|hr)\b/i.test(initialHtml));
    if (autoFocus) node.focus();
    // Focus follows only a new content, not a changed preference.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialHtml]);

  // The selectors show the font and size at the caret.
  useEffect(() => {
    const follow = () => {
      const node = surface.current;
      const selection = document.getSelection();
      if (!node || !selection || selection.rangeCount === 0) return;
      if (!node.contains(selection.anchorNode)) return;
      setFont(fontAtCaret(queryValue("fontName")).value);
      setSize(sizeAtCaret(queryValue("fontSize")));
    };
    document.addEventListener("selectionchange", follow);
    return () => document.removeEventListener("selectionchange", follow);
  }, []);

  const saveSelection = () => {
    const node = surface.current;
    const selection = document.getSelection();
    if (!node || !selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    if (node.contains(range.commonAncestorContainer)) saved.current = range.cloneRange();
  };

  const restoreSelection = () => {
    const node = surface.current;
    if (!node) return;
    node.focus();
    const selection = document.getSelection();
    if (saved.current && selection) {
      selection.removeAllRanges();
      selection.addRange(saved.current);
    }
  };

  const run = (...commands: Command[]) => {
    surface.current?.focus();
    for (const [name, value] of commands) exec(name, value);
    report();
  };

  const runOnSaved = (...commands: Command[]) => {
    restoreSelection();
    for (const [name, value] of commands) exec(name, value);
    report();
  };

  const insertFragment = (html: string) => {
    const node = surface.current;
    if (!node) return;
    node.focus();
    let range = saved.current;
    if (!range || !node.contains(range.commonAncestorContainer)) {
      range = document.createRange();
      range.selectNodeContents(node);
      range.collapse(false);
    }
    range.deleteContents();
    const template = document.createElement("template");
    template.innerHTML = `${html}\u00a0`;
    const last = template.content.lastChild;
    range.insertNode(template.content);
    if (last) {
      const after = document.createRange();
      after.setStartAfter(last);
      after.collapse(true);
      const selection = document.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(after);
      saved.current = after.cloneRange();
    }
    report();
  };

  const insertImages = async (files: File[]) => {
    for (const file of files) insertFragment(imageFragment(await embeddableImage(file)));
  };

  const onLink = () => {
    saveSelection();
    const answer = prompt(t.linkPrompt);
    const url = answer?.trim() ?? "";
    if (url === "" || !isSafeLinkTarget(url)) {
      restoreSelection();
      return;
    }
    runOnSaved(["createLink", url]);
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const images = [...event.clipboardData.items]
      .filter((item) => item.kind === "file" && item.type.startsWith("image/"))
      .map((item) => item.getAsFile())
      .filter((f): f is File => f !== null);
    if (images.length > 0) {
      event.preventDefault();
      saveSelection();
      void insertImages(images);
      return;
    }
    const html = event.clipboardData.getData("text/html");
    if (html) {
      event.preventDefault();
      exec("insertHTML", sanitizeEditorHtml(html));
      report();
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    const images = [...event.dataTransfer.files].filter((f) => f.type.startsWith("image/"));
    if (images.length === 0) return;
    event.preventDefault();
    const at = caretAt(event.clientX, event.clientY);
    if (at) saved.current = at;
    void insertImages(images);
  };

  const button = (label: string, icon: Icon, onClick: () => void) => (
    <IconButton
      label={label}
      icon={icon}
      size="sm"
      // Pressing a tool leaves the caret where it is.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    />
  );

  const colour = (label: string, start: string, command: string) => (
    <input
      type="color"
      aria-label={label}
      title={label}
      defaultValue={start}
      onMouseDown={saveSelection}
      onFocus={saveSelection}
      onChange={(event) => runOnSaved(["styleWithCSS", "true"], [command, event.target.value])}
    />
  );

  return (
    <div className="rte">
      <div className="rte__toolbar" role="toolbar" aria-label={t.formatting}>
        <select
          aria-label={t.fontFamily}
          value={font}
          onMouseDown={saveSelection}
          onFocus={saveSelection}
          onChange={(event) => {
            setFont(event.target.value);
            runOnSaved(["fontName", event.target.value]);
          }}
        >
          {FONTS.map((f) => (
            <option key={f.label} value={f.value}>
              {f.key ? t[f.key] : f.label}
            </option>
          ))}
        </select>
        <select
          aria-label={t.fontSize}
          value={size}
          onMouseDown={saveSelection}
          onFocus={saveSelection}
          onChange={(event) => {
            setSize(event.target.value as SizeValue);
            runOnSaved(["fontSize", event.target.value]);
          }}
        >
          {SIZES.map((s) => (
            <option key={s.value} value={s.value}>
              {t[s.key]}
            </option>
          ))}
        </select>
        <span className="rte__divider" />
        {button(t.bold, Bold, () => run(["bold"]))}
        {button(t.italic, Italic, () => run(["italic"]))}
        {button(t.underline, Underline, () => run(["underline"]))}
        {button(t.strikethrough, Strikethrough, () => run(["strikeThrough"]))}
        {colour(t.textColor, "#000000", "foreColor")}
        {colour(t.highlight, "#fff2a8", "hiliteColor")}
        <span className="rte__divider" />
        {button(t.bulletList, List, () => run(["insertUnorderedList"]))}
        {button(t.numberedList, ListOrdered, () => run(["insertOrderedList"]))}
        {button(t.alignLeft, AlignLeft, () => run(["justifyLeft"]))}
        {button(t.alignCenter, AlignCenter, () => run(["justifyCenter"]))}
        {button(t.alignRight, AlignRight, () => run(["justifyRight"]))}
        <span className="rte__divider" />
        {button(t.styleQuote, Quote, () => run(["formatBlock", "blockquote"]))}
        {button(t.horizontalRule, Minus, () => run(["insertHorizontalRule"]))}
        {button(t.link, Link, onLink)}
        {button(t.insertImage, ImageIcon, () => {
          saveSelection();
          imageInput.current?.click();
        })}
        <span className="rte__divider" />
        {button(t.clearFormatting, Eraser, () => run(["removeFormat"]))}
        <input
          ref={imageInput}
          type="file"
          accept="image/*"
          hidden
          data-testid="rte-image-input"
          onChange={(event) => {
            const files = [...(event.target.files ?? [])];
            event.target.value = "";
            void insertImages(files);
          }}
        />
      </div>
      <div
        ref={surface}
        className={`rte__surface${empty ? " rte__surface--empty" : ""}`}
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label={label}
        data-placeholder={placeholder}
        onInput={report}
        onKeyUp={saveSelection}
        onMouseUp={saveSelection}
        onBlur={saveSelection}
        onPaste={onPaste}
        onDrop={onDrop}
      />
    </div>
  );
}

function exec(name: string, value?: string): void {
  try {
    document.execCommand(name, false, value);
  } catch {
    // An engine without the command leaves the text as it is.
  }
}

function queryValue(name: string): string {
  try {
    return document.queryCommandValue(name) ?? "";
  } catch {
    return "";
  }
}

function caretAt(x: number, y: number): Range | null {
  const doc = document as Document & {
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  };
  if (doc.caretRangeFromPoint) return doc.caretRangeFromPoint(x, y);
  const position = doc.caretPositionFromPoint?.(x, y);
  if (!position) return null;
  const range = document.createRange();
  range.setStart(position.offsetNode, position.offset);
  range.collapse(true);
  return range;
}
