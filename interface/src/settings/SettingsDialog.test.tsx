// The settings dialog and its panels over a scripted client: what is sent, in which order, and
// what survives a failure.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Mailbox } from "../api/mailboxes";
import type { Delegate, FilterRule, MailSettings, ShareRequest } from "../api/mailSettings";
import { SettingsDialogView, type SettingsClient } from "./SettingsDialog";

afterEach(cleanup);
// Typing through user-event is slow on a busy machine; these are not timing tests.
vi.setConfig({ testTimeout: 30_000 });

const box = (id: string, name: string, role: string | null = null): Mailbox => ({
  id,
  name,
  role,
  parentId: null,
  sortOrder: 0,
  unreadEmails: 0,
  color: null,
});

const rule = (id: string, name: string, enabled = true): FilterRule => ({
  id,
  name,
  match: "all",
  conditions: [{ field: "subject", op: "contains", value: name.toLowerCase() }],
  actions: [{ type: "star" }],
  enabled,
});

function fakeClient(patch: Partial<SettingsClient> = {}) {
  const calls: string[] = [];
  const settings: MailSettings = {
    signature: "<p>Bob</p>",
    orgFooter: "<p>Kiv Ltd</p>",
    outOfOffice: { enabled: false, subject: "Away", message: "Back soon." },
  };
  let rules: FilterRule[] = [rule("r1", "First"), rule("r2", "Second")];
  let delegates: Delegate[] = [];
  const client: SettingsClient = {
    mailSettings: vi.fn(async () => settings),
    setSignature: vi.fn(async (s: string) => void calls.push(`signature ${s}`)),
    setOutOfOffice: vi.fn(
      async (e: boolean, s: string, m: string) => void calls.push(`ooo ${e} ${s} ${m}`),
    ),
    setOrgFooter: vi.fn(async (f: string) => void calls.push(`footer ${f}`)),
    filters: vi.fn(async () => rules),
    saveFilters: vi.fn(async (list: FilterRule[]) => {
      calls.push(`filters ${list.map((r) => r.id).join(",")}`);
      rules = list.map((r) => ({ ...r, name: r.name.trim() }));
      return rules;
    }),
    ownAccountId: vi.fn(async () => "a1"),
    mailboxesFor: vi.fn(async () => [box("b1", "Inbox", "inbox"), box("b2", "Projects")]),
    myDelegates: vi.fn(async () => delegates),
    shareMyMailbox: vi.fn(async (r: ShareRequest) => {
      calls.push(`share ${JSON.stringify(r)}`);
      delegates = [{ id: "u2", ...r }];
    }),
    unshareMyMailbox: vi.fn(async (id: string) => void calls.push(`unshare ${id}`)),
    ...patch,
  };
  return { client, calls };
}

async function open(client: SettingsClient, isAdmin = false) {
  const user = userEvent.setup();
  render(<SettingsDialogView client={client} isAdmin={isAdmin} onClose={() => {}} />);
  const dialog = await screen.findByRole("dialog", { name: "Mail settings" });
  await within(dialog).findByRole("textbox", { name: "Your signature" });
  return { user, dialog };
}

/** Types into the rich-text editor after its last character. */
async function typeAtEnd(
  user: ReturnType<typeof userEvent.setup>,
  editor: HTMLElement,
  text: string,
) {
  // The stored value is applied once the editor is on screen.
  await waitFor(() => expect(editor.textContent).not.toBe(""));
  await user.click(editor);
  let last: Node = editor;
  while (last.lastChild) last = last.lastChild;
  const range = document.createRange();
  range.selectNodeContents(last);
  range.collapse(false);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
  await user.keyboard(text);
}

/** A client whose stored settings are only this signature and footer. */
const withSignature = (signature: string, orgFooter = ""): Partial<SettingsClient> => ({
  mailSettings: vi.fn(async () => ({
    signature,
    orgFooter,
    outOfOffice: { enabled: false, subject: "", message: "" },
  })),
});

/** Stands in for the browser's editing engine, which jsdom lacks: wraps the selection. */
function fakeEditingEngine() {
  const exec = (name: string, _ui?: boolean, value?: string) => {
    const wrapper =
      name === "bold"
        ? document.createElement("b")
        : name === "createLink"
          ? document.createElement("a")
          : null;
    if (!wrapper) return false;
    if (value) wrapper.setAttribute("href", value);
    document.getSelection()!.getRangeAt(0).surroundContents(wrapper);
    return true;
  };
  Object.defineProperty(document, "execCommand", { value: exec, configurable: true });
}

/** Selects `word` in the editor, as a user dragging over it would. */
function selectWord(editor: HTMLElement, word: string) {
  const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = (node as Text).data.indexOf(word);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + word.length);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    fireEvent.mouseUp(editor);
    return;
  }
  throw new Error(`no ${word} in the editor`);
}

describe("signature in the rich-text editor", () => {
  test.each([
    [
      "formatted HTML",
      '<p>Ann <b>Lee</b> · <a href="https://kiv.test/">kiv</a></p>',
      '<p>Ann <b>Lee</b> · <a href="https://kiv.test/">kiv</a></p>',
    ],
    ["plain text saved earlier", "Ann Lee\nSales & Co", "Ann Lee<br>Sales &amp; Co"],
    [
      "hostile markup",
      '<p onclick="x()">Ann</p><img src="x" onerror="alert(1)"><script>alert(2)</script>',
      "<p>Ann</p><img>",
    ],
  ])("%s loads into the editor as the reader will see it", async (_, stored, shown) => {
    const { client } = fakeClient(withSignature(stored));
    const { dialog } = await open(client);
    const editor = within(dialog).getByRole("textbox", { name: "Your signature" });
    await waitFor(() => expect(editor.innerHTML).toBe(shown));
  });

  test("bold and a link made in the toolbar are saved as HTML", async () => {
    fakeEditingEngine();
    vi.stubGlobal("prompt", () => " https://kiv.test ");
    try {
      const { client, calls } = fakeClient(withSignature("<p>Bob Lee</p>"));
      const { user, dialog } = await open(client);
      const editor = within(dialog).getByRole("textbox", { name: "Your signature" });
      await waitFor(() => expect(editor.textContent).toBe("Bob Lee"));
      editor.focus();
      selectWord(editor, "Bob");
      await user.click(within(dialog).getByRole("button", { name: "Bold" }));
      selectWord(editor, "Lee");
      await user.click(within(dialog).getByRole("button", { name: "Insert link" }));
      await user.click(within(dialog).getByRole("button", { name: "Save" }));
      await within(dialog).findByText("Saved.");
      expect(calls[0]).toBe('signature <p><b>Bob</b> <a href="https://kiv.test">Lee</a></p>');
    } finally {
      vi.unstubAllGlobals();
      Reflect.deleteProperty(document, "execCommand");
    }
  });

  test.each([
    ["signature", "Your signature", false],
    ["footer", "Organization footer", true],
  ])(
    "a %s too large for the server is refused before anything is sent",
    async (which, name, isAdmin) => {
      const big = `<p>${"x".repeat(64 * 1024)}</p>`;
      const { client, calls } = fakeClient(
        which === "signature" ? withSignature(big) : withSignature("<p>Bob</p>", big),
      );
      const { user, dialog } = await open(client, isAdmin);
      await user.click(within(dialog).getByRole("button", { name: "Sharing" }));
      await user.click(within(dialog).getByRole("button", { name: "Save" }));
      expect((await within(dialog).findByRole("alert")).textContent).toMatch(/too large to save/);
      // Shown where it can be made smaller, with nothing lost.
      expect(within(dialog).getByRole("textbox", { name }).textContent).toHaveLength(64 * 1024);
      expect(calls).toEqual([]);
    },
  );

  test("an administrator's footer is edited in the same editor and saved last", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await open(client, true);
    await user.click(within(dialog).getByRole("button", { name: "Organization" }));
    const footer = within(dialog).getByRole("textbox", { name: "Organization footer" });
    await waitFor(() => expect(footer.innerHTML).toBe("<p>Kiv Ltd</p>"));
    await typeAtEnd(user, footer, " (UK)");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    await within(dialog).findByText("Saved.");
    expect(calls.at(-1)).toBe("footer <p>Kiv Ltd (UK)</p>");
  });
});

describe("settings dialog", () => {
  test("saves signature, then out-of-office, then the footer for administrators", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await open(client, true);
    const signature = within(dialog).getByRole("textbox", { name: "Your signature" });
    await waitFor(() => expect(signature.innerHTML).toBe("<p>Bob</p>"));
    await typeAtEnd(user, signature, " <b>");
    await user.click(within(dialog).getByRole("button", { name: "Organization" }));
    await user.click(within(dialog).getByRole("button", { name: "General" }));
    // An unsaved edit survives a trip to another section.
    expect(within(dialog).getByRole("textbox", { name: "Your signature" }).innerHTML).toBe(
      "<p>Bob &lt;b&gt;</p>",
    );
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    await within(dialog).findByText("Saved.");
    expect(calls).toEqual([
      "signature <p>Bob &lt;b&gt;</p>",
      "ooo false Away Back soon.",
      "footer <p>Kiv Ltd</p>",
    ]);
  });

  test("without the administrator flag there is no Organization section and no footer call", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await open(client, false);
    expect(within(dialog).queryByRole("button", { name: "Organization" })).toBeNull();
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    await within(dialog).findByText("Saved.");
    expect(calls.some((c) => c.startsWith("footer"))).toBe(false);
  });

  test("the first failure stops the sequence, says what was already stored and keeps the edits", async () => {
    const { client, calls } = fakeClient({
      setOutOfOffice: vi.fn(async () => {
        throw new Error("admin 500");
      }),
    });
    const { user, dialog } = await open(client, true);
    await typeAtEnd(user, within(dialog).getByRole("textbox", { name: "Your signature" }), "!");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toBe("Couldn't save your settings. Already saved: Your signature.");
    expect(calls).toEqual(["signature <p>Bob!</p>"]);
    expect(within(dialog).getByRole("textbox", { name: "Your signature" }).innerHTML).toBe(
      "<p>Bob!</p>",
    );
  });

  test("an auto reply without a message is refused from any section and nothing is sent", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await open(client);
    await user.click(within(dialog).getByRole("switch"));
    const message = within(dialog).getByRole("textbox", { name: /I'm away until Monday/ });
    await user.clear(message);
    await user.type(message, "   ");
    await user.click(within(dialog).getByRole("button", { name: "Sharing" }));
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      "Add a message to turn on out-of-office.",
    );
    expect(within(dialog).getByRole("textbox", { name: "Your signature" })).toBeTruthy();
    expect(calls).toEqual([]);
  });

  test("a failed load says so and keeps Save disabled while the panels still work", async () => {
    const { client } = fakeClient({
      mailSettings: vi.fn(async () => {
        throw new Error("admin 500");
      }),
    });
    const user = userEvent.setup();
    render(<SettingsDialogView client={client} isAdmin={false} onClose={() => {}} />);
    const dialog = await screen.findByRole("dialog", { name: "Mail settings" });
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      "Couldn't load your settings.",
    );
    expect(within(dialog).getByRole("button", { name: "Save" })).toHaveProperty("disabled", true);
    await user.click(within(dialog).getByRole("button", { name: "Filters & rules" }));
    expect(await within(dialog).findByText("First")).toBeTruthy();
  });
});

describe("filters panel", () => {
  async function openFilters(client: SettingsClient) {
    const { user, dialog } = await open(client);
    await user.click(within(dialog).getByRole("button", { name: "Filters & rules" }));
    return { user, dialog };
  }

  test("a list that failed to load offers only a retry, so it can never be overwritten", async () => {
    let fail = true;
    const { client, calls } = fakeClient();
    const filters = client.filters;
    client.filters = vi.fn(async () => {
      if (fail) throw new Error("filters 500");
      return filters();
    });
    const { user, dialog } = await openFilters(client);
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      "Could not load your filters.",
    );
    expect(within(dialog).queryByRole("button", { name: "Add a rule" })).toBeNull();
    fail = false;
    await user.click(within(dialog).getByRole("button", { name: "Try again" }));
    expect(await within(dialog).findByText("First")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Add a rule" })).toBeTruthy();
    expect(calls).toEqual([]);
  });

  test("a new rule is checked, appended and the server's list is shown", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await openFilters(client);
    await user.click(await within(dialog).findByRole("button", { name: "Add a rule" }));
    await user.type(
      within(dialog).getByRole("textbox", { name: "Rule name (optional)" }),
      " Bills ",
    );
    await user.click(within(dialog).getByRole("button", { name: "Save rule" }));
    expect(within(dialog).getByRole("alert").textContent).toBe(
      "Add at least one condition with a value.",
    );
    await user.type(within(dialog).getByRole("textbox", { name: "value" }), "invoice");
    await user.click(within(dialog).getByRole("button", { name: "Save rule" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Choose at least one action.");
    await user.click(within(dialog).getByRole("checkbox", { name: "Move to folder" }));
    await user.selectOptions(
      within(dialog).getByRole("combobox", { name: "Move to folder" }),
      "Projects",
    );
    await user.click(within(dialog).getByRole("button", { name: "Save rule" }));
    // The name comes back trimmed by the (scripted) server, and that is what is shown.
    expect(await within(dialog).findByText("Bills")).toBeTruthy();
    expect(within(dialog).getByText('From ∋ "invoice" → Move to folder Projects')).toBeTruthy();
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatch(/^filters r1,r2,[0-9a-f-]{36}$/);
  });

  test("reordering and a failed save: the list stays as the server last returned it", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await openFilters(client);
    await within(dialog).findByText("First");
    await user.click(within(dialog).getAllByRole("button", { name: "Move rule down" })[0]);
    await waitFor(() => expect(calls).toEqual(["filters r2,r1"]));
    const names = () =>
      within(dialog)
        .getAllByRole("strong")
        .map((n) => n.textContent);
    await waitFor(() => expect(names()).toEqual(["Second", "First"]));
    client.saveFilters = vi.fn(async () => {
      throw new Error("filters 500");
    });
    const toggle = within(dialog).getByRole("checkbox", { name: "First" });
    await user.click(toggle);
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      "Could not save your filters. Please try again.",
    );
    expect(within(dialog).getByRole("checkbox", { name: "First" })).toHaveProperty("checked", true);
  });
});

describe("sharing panel", () => {
  async function openSharing(client: SettingsClient) {
    const { user, dialog } = await open(client);
    await user.click(within(dialog).getByRole("button", { name: "Sharing" }));
    await within(dialog).findByText("You haven't shared your mailbox with anyone.");
    return { user, dialog };
  }

  test("a refused share keeps what was typed", async () => {
    const { client } = fakeClient({
      shareMyMailbox: vi.fn(async () => {
        throw new Error("admin 400");
      }),
    });
    const { user, dialog } = await openSharing(client);
    const email = within(dialog).getByRole("textbox", { name: "Colleague's email" });
    await user.type(email, "eve@other.test");
    await user.selectOptions(
      within(dialog).getByRole("combobox", { name: "Send permission" }),
      "as",
    );
    await user.click(within(dialog).getByRole("button", { name: "Share" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe(
      "Couldn't share — check the email is a colleague in your organization.",
    );
    expect(email).toHaveProperty("value", "eve@other.test");
    expect(within(dialog).getByRole("combobox", { name: "Send permission" })).toHaveProperty(
      "value",
      "as",
    );
  });

  test("send access forces managing access, and a folder limit needs a folder", async () => {
    const { client, calls } = fakeClient();
    const { user, dialog } = await openSharing(client);
    await user.type(
      within(dialog).getByRole("textbox", { name: "Colleague's email" }),
      " bob@kiv.test ",
    );
    const level = within(dialog).getByRole("combobox", { name: "Access level" });
    await user.selectOptions(level, "read");
    await user.selectOptions(
      within(dialog).getByRole("combobox", { name: "Send permission" }),
      "on_behalf",
    );
    expect(level).toHaveProperty("value", "manage");
    expect(level).toHaveProperty("disabled", true);
    await user.click(
      within(dialog).getByRole("checkbox", { name: "Limit access to specific folders" }),
    );
    const share = within(dialog).getByRole("button", { name: "Share" });
    expect(share).toHaveProperty("disabled", true);
    await user.click(within(dialog).getByRole("checkbox", { name: "Projects" }));
    await user.click(share);
    await within(dialog).findByText("Projects", { selector: ".settings-delegate-scope" });
    expect(calls).toEqual([
      `share ${JSON.stringify({ email: "bob@kiv.test", canWrite: true, sendMode: "on_behalf", folders: ["b2"] })}`,
    ]);
    // Unticking every folder cannot widen the grant by accident.
    await user.click(within(dialog).getByRole("button", { name: "Limit to folders" }));
    const editor = dialog.querySelector(".settings-folder-editor") as HTMLElement;
    await user.click(within(editor).getByRole("checkbox", { name: "Projects" }));
    expect(within(editor).getByRole("button", { name: "Save folders" })).toHaveProperty(
      "disabled",
      true,
    );
  });
});
