// The editor's selection handling and toolbar: tools never take the caret, effects apply to the
// saved selection, links are limited to web and mail addresses, pasted HTML is cleaned, and the
// selectors follow the caret.
import { cleanup, createEvent, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { RichTextEditor } from "./RichTextEditor";
import { fontAtCaret, sizeAtCaret } from "./editorRules";

// Rendering is slow on a busy machine; nothing here measures time.
vi.setConfig({ testTimeout: 30_000 });

type Exec = (name: string, ui?: boolean, value?: string) => boolean;
let exec: ReturnType<typeof vi.fn<Exec>>;

beforeEach(() => {
  exec = vi.fn<Exec>(() => true);
  Object.defineProperty(document, "execCommand", { value: exec, configurable: true });
});
afterEach(cleanup);

function setup(
  prompt: (q: string) => string | null = () => null,
  initialHtml = "<div>hello world</div>",
) {
  const onChange = vi.fn<(html: string) => void>();
  const view = render(
    <RichTextEditor
      initialHtml={initialHtml}
      onChange={onChange}
      placeholder="Write"
      prompt={prompt}
    />,
  );
  const surface = screen.getByRole("textbox", { name: "Write" });
  return { onChange, surface, view };
}

/** Selects `word` inside the editor's text. */
function select(surface: HTMLElement, word: string): Range {
  const text = surface.querySelector("div")!.firstChild as Text;
  const at = text.data.indexOf(word);
  const range = document.createRange();
  range.setStart(text, at);
  range.setEnd(text, at + word.length);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  fireEvent.mouseUp(surface);
  return range;
}

describe("toolbar", () => {
  test("pressing a tool keeps the caret; the tool formats the selection and reports the HTML", () => {
    const { surface, onChange } = setup();
    select(surface, "world");
    const bold = screen.getByRole("button", { name: "Bold" });
    const press = createEvent.mouseDown(bold);
    fireEvent(bold, press);
    expect(press.defaultPrevented).toBe(true);
    fireEvent.click(bold);
    expect(exec).toHaveBeenCalledWith("bold", false, undefined);
    expect(onChange).toHaveBeenLastCalledWith("<div>hello world</div>");
  });

  test("the toolbar holds the formatting controls in order", () => {
    setup();
    const toolbar = screen.getByRole("toolbar", { name: "Text formatting" });
    const names = [...toolbar.querySelectorAll("button, select, input:not([hidden])")].map((el) =>
      el.getAttribute("aria-label"),
    );
    expect(names).toEqual([
      "Font",
      "Font size",
      "Bold",
      "Italic",
      "Underline",
      "Strikethrough",
      "Text color",
      "Highlight",
      "Bulleted list",
      "Numbered list",
      "Align left",
      "Align center",
      "Align right",
      "Quote",
      "Divider",
      "Insert link",
      "Insert image",
      "Clear formatting",
    ]);
  });

  test.each([
    ["a cancelled prompt", null],
    ["only spaces", "   "],
    ["a script address", "javascript:alert(1)"],
    ["a data address", "data:text/html,<script>x</script>"],
  ])("%s makes no link", (_, answer) => {
    const { surface } = setup(() => answer);
    select(surface, "world");
    fireEvent.click(screen.getByRole("button", { name: "Insert link" }));
    expect(exec).not.toHaveBeenCalledWith("createLink", false, expect.anything());
  });

  test("a link applies to the selection saved before the prompt took focus", () => {
    const { surface } = setup(() => {
      // The prompt moves the selection elsewhere.
      document.getSelection()!.removeAllRanges();
      return "  https://kiv.test/a  ";
    });
    select(surface, "world");
    fireEvent.click(screen.getByRole("button", { name: "Insert link" }));
    expect(exec).toHaveBeenCalledWith("createLink", false, "https://kiv.test/a");
    expect(document.getSelection()!.toString()).toBe("world");
  });

  test("a font chosen from the selector applies to the saved selection", () => {
    const { surface } = setup();
    select(surface, "hello");
    const font = screen.getByRole("combobox", { name: "Font" });
    fireEvent.mouseDown(font);
    document.getSelection()!.removeAllRanges();
    fireEvent.change(font, { target: { value: "Georgia, serif" } });
    expect(exec).toHaveBeenCalledWith("fontName", false, "Georgia, serif");
    expect(document.getSelection()!.toString()).toBe("hello");
  });
});

describe("paste", () => {
  test("plain text is left to the normal paste", () => {
    const { surface } = setup();
    const paste = createEvent.paste(surface, {
      clipboardData: { items: [], getData: (type: string) => (type === "text/plain" ? "hi" : "") },
    });
    fireEvent(surface, paste);
    expect(paste.defaultPrevented).toBe(false);
  });

  test("pasted HTML is cleaned of scripts, handlers and unsafe links", () => {
    const { surface } = setup();
    const html = '<b onclick="x()">b</b><a href="javascript:x()">j</a><script>x()</script>';
    const paste = createEvent.paste(surface, {
      clipboardData: { items: [], getData: (type: string) => (type === "text/html" ? html : "") },
    });
    fireEvent(surface, paste);
    expect(paste.defaultPrevented).toBe(true);
    const inserted = exec.mock.calls.find(([name]) => name === "insertHTML")?.[2] ?? "";
    expect(inserted).toContain("<b>b</b>");
    expect(inserted).not.toMatch(/onclick|javascript|script/);
  });
});

describe("content", () => {
  test("a new initial HTML replaces the content; reported changes do not", () => {
    const { surface, view, onChange } = setup();
    surface.innerHTML = "<div>typed</div>";
    fireEvent.input(surface);
    expect(onChange).toHaveBeenLastCalledWith("<div>typed</div>");
    view.rerender(
      <RichTextEditor initialHtml="<div>rewritten</div>" onChange={onChange} placeholder="Write" />,
    );
    expect(surface.innerHTML).toBe("<div>rewritten</div>");
  });
});

describe("given HTML", () => {
  test("is cleaned before it is shown: nothing in it runs", () => {
    const { surface } = setup(
      () => null,
      '<p onclick="x()">Ann <b>Lee</b></p><img src="x" onerror="x()"><a href="javascript:x()">j</a><script>x()</script>',
    );
    expect(surface.innerHTML).toBe("<p>Ann <b>Lee</b></p><img><a>j</a>");
  });

  test("an accessible name apart from the placeholder", () => {
    render(<RichTextEditor initialHtml="" onChange={() => {}} placeholder="Added…" label="Sig" />);
    expect(screen.getByRole("textbox", { name: "Sig" }).dataset.placeholder).toBe("Added…");
  });
});

describe("selectors follow the caret", () => {
  test.each([
    ["Georgia, serif", "Georgia"],
    ["Georgia", "Serif"],
    ['"Courier New", monospace', "Fixed Width"],
    ["", "Sans Serif"],
    ["Papyrus", "Sans Serif"],
  ])("font %j shows %s", (reported, label) => {
    expect(fontAtCaret(reported).label).toBe(label);
  });

  test.each([
    ["2", "2"],
    ["4", "3"],
    ["7", "7"],
    ["", "3"],
  ])("size %j shows %s", (reported, shown) => {
    expect(sizeAtCaret(reported)).toBe(shown);
  });
});
