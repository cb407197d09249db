// "Improve" in the compose window: the draft, as plain text, goes to the AI and the rewritten text
// becomes the whole body (the editor starts over with it). The user's own body, formatting,
// images, signature and footer included, is kept aside, so that one undo brings it back; typing
// after the rewrite is kept only until that undo.
import { useEffect, useState } from "react";
import { escapeHtml } from "./composeRules";
import { htmlToText } from "./htmlText";

export interface ImproveClient {
  aiEnabled(): Promise<boolean>;
  improveDraft(text: string): Promise<string>;
}

export interface Improve {
  /** The session offers AI. */
  available: boolean;
  busy: boolean;
  /** The user's text before the last rewrite can be brought back. */
  canUndo: boolean;
  /** The editor's starting HTML and a key that makes it start over when it changes. */
  editorHtml: string;
  editorKey: number;
  improve: () => void;
  undo: () => void;
}

/** The rewritten text as editor HTML: escaped, each line feed a line break. */
export const improvedHtml = (text: string): string => escapeHtml(text).replace(/\n/g, "<br>");

export function useImprove(
  client: ImproveClient,
  initialHtml: string,
  bodyHtml: string,
  onBody: (html: string) => void,
  onError: (failed: boolean) => void,
): Improve {
  const [available, setAvailable] = useState(false);
  const [busy, setBusy] = useState(false);
  const [editor, setEditor] = useState({ html: initialHtml, key: 0 });
  const [before, setBefore] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    // A client that cannot tell (or fails to) offers no AI.
    Promise.resolve()
      .then(() => client.aiEnabled())
      .then(
        (yes) => live && setAvailable(yes),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [client]);

  const restart = (html: string) => {
    setEditor((e) => ({ html, key: e.key + 1 }));
    onBody(html);
  };

  const improve = () => {
    const text = htmlToText(bodyHtml);
    if (busy || text.trim() === "") return;
    const own = bodyHtml;
    setBusy(true);
    onError(false);
    client.improveDraft(text).then(
      (rewritten) => {
        setBusy(false);
        setBefore(own);
        restart(improvedHtml(rewritten));
      },
      () => {
        setBusy(false);
        onError(true);
      },
    );
  };

  const undo = () => {
    if (before === null) return;
    restart(before);
    setBefore(null);
  };

  return {
    available,
    busy,
    canUndo: before !== null,
    editorHtml: editor.html,
    editorKey: editor.key,
    improve,
    undo,
  };
}
