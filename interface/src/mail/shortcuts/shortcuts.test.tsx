import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n/locale-store";
import { inShortcutRegion, shortcutAction, type KeyPress } from "./keyboardShortcuts";
import { ShortcutsHelp } from "./ShortcutsHelp";

afterEach(() => {
  cleanup();
  setLanguage("en");
});

function press(key: string, extra: Partial<KeyPress> = {}): KeyPress {
  return {
    key,
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    target: document.body,
    ...extra,
  };
}

describe("shortcutAction", () => {
  it.each([
    ["j", {}, "next"],
    ["k", {}, "previous"],
    ["o", {}, "open"],
    ["Enter", {}, "open"],
    ["u", {}, "back"],
    ["e", {}, "archive"],
    ["#", { shiftKey: true }, "delete"],
    ["s", {}, "star"],
    ["x", {}, "select"],
    ["I", { shiftKey: true }, "markRead"],
    ["U", { shiftKey: true }, "markUnread"],
    ["/", {}, "search"],
    ["z", {}, "undo"],
    ["?", { shiftKey: true }, "help"],
    ["I", {}, null],
    ["J", { shiftKey: true }, null],
    ["j", { ctrlKey: true }, null],
    ["e", { metaKey: true }, null],
    [
      "#",
      { ctrlKey: true, altKey: true, getModifierState: (k: string) => k === "AltGraph" },
      "delete",
    ],
    ["q", {}, null],
  ] as const)("%s %j gives %s", (key, extra, expected) => {
    expect(shortcutAction(press(key, extra))).toBe(expected);
  });

  it("ignores presses while typing", () => {
    document.body.innerHTML = `
      <input id="field" /><textarea id="area"></textarea>
      <div contenteditable="true"><p id="inside">text</p></div>
      <div contenteditable="false"><span id="fixed">x</span></div>
      <button id="button">b</button>`;
    const at = (id: string) => document.getElementById(id);
    expect(shortcutAction(press("j", { target: at("field") }))).toBeNull();
    expect(shortcutAction(press("j", { target: at("area") }))).toBeNull();
    expect(shortcutAction(press("j", { target: at("inside") }))).toBeNull();
    expect(shortcutAction(press("j", { target: at("fixed") }))).toBe("next");
    // Enter on a focused button presses the button, not the shortcut.
    expect(shortcutAction(press("Enter", { target: at("button") }))).toBeNull();
    expect(shortcutAction(press("e", { target: at("button") }))).toBe("archive");
    document.body.innerHTML = "";
  });
});

describe("inShortcutRegion", () => {
  it("takes keys from the list and the reading pane only, never from their menus or dialogs", () => {
    document.body.innerHTML = `
      <div id="folders"><button id="folder">Inbox</button></div>
      <div id="list"><button id="row">row</button></div>
      <div id="reading">
        <button id="archive">Archive</button>
        <div role="menu"><button id="item" role="menuitem">Move</button></div>
        <div role="dialog" id="raw"><button id="close">Close</button></div>
      </div>
      <section role="dialog" id="compose" hidden>
        <div role="toolbar"><button id="bold">B</button></div>
        <button id="quote">Show quoted text</button>
      </section>`;
    const at = (id: string) => document.getElementById(id);
    const regions = [at("list"), at("reading")];
    const table: [string, boolean][] = [
      ["row", true],
      ["archive", true],
      ["item", false],
      ["close", false],
      ["folder", false],
      ["bold", false],
      ["quote", false],
    ];
    for (const [id, expected] of table)
      expect([id, inShortcutRegion(at(id), regions)]).toEqual([id, expected]);
    // With nothing focused the keys act, unless a window is open.
    document.getElementById("raw")?.remove();
    expect(inShortcutRegion(document.body, regions)).toBe(true);
    at("compose")?.removeAttribute("hidden");
    expect(inShortcutRegion(document.body, regions)).toBe(false);
    expect(inShortcutRegion(null, regions)).toBe(false);
    document.body.innerHTML = "";
  });
});

describe("ShortcutsHelp", () => {
  it("lists every shortcut and closes on Escape", async () => {
    const onClose = vi.fn();
    render(<ShortcutsHelp onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    const rows = within(dialog)
      .getAllByRole("term")
      .map((term) => term.textContent);
    expect(rows).toEqual([
      "j",
      "k",
      "o or Enter",
      "u",
      "e",
      "#",
      "s",
      "x",
      "Shift+i",
      "Shift+u",
      "/",
      "z",
      "?",
    ]);
    expect(within(dialog).getByText("Mark as unread")).toBeTruthy();
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("speaks French", () => {
    setLanguage("fr");
    render(<ShortcutsHelp onClose={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Raccourcis clavier" });
    expect(within(dialog).getByText("Conversation suivante")).toBeTruthy();
    expect(within(dialog).getAllByRole("term")[8].textContent).toBe("Maj+i");
  });
});
