// The compose window with a recording client: where files go by size, what Send hands over,
// the draft kept as the user writes, and Discard asking before it deletes anything.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { WorkspaceClient } from "../../api/client";
import type { DraftInput } from "../../api/compose";
import { AUTOSAVE_MS, ComposeWindow, type ComposeWindowProps } from "./ComposeWindow";

// Rendering is slow on a busy machine; nothing here measures time.
vi.setConfig({ testTimeout: 30_000 });

type Calls = {
  createDraft: [DraftInput, string | undefined][];
  destroyed: string[];
  uploads: string[];
};

function fakeClient(calls: Calls): WorkspaceClient {
  let serial = 0;
  return {
    recentContacts: async () => [{ name: "Bob Dupont", email: "bob@kiv.test" }],
    createDraft: async (input: DraftInput, replaces?: string) => {
      calls.createDraft.push([input, replaces]);
      return `draft${++serial}`;
    },
    destroy: async (id: string) => {
      calls.destroyed.push(id);
    },
    uploadFile: async (file: { name: string; bytes: Blob }) => {
      calls.uploads.push(`file ${file.name}`);
      return { blobId: `b-${file.name}`, type: "application/octet-stream", size: file.bytes.size };
    },
    uploadShare: async (file: { name: string; bytes: Blob }, days: number) => {
      calls.uploads.push(`share ${file.name} ${days}`);
      return {
        url: `https://s.test/${file.name}`,
        filename: file.name,
        size: file.bytes.size,
        expiresAt: 2e9,
      };
    },
  } as unknown as WorkspaceClient;
}

let calls: Calls;
beforeEach(() => {
  calls = { createDraft: [], destroyed: [], uploads: [] };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function open(overrides: Partial<ComposeWindowProps> = {}) {
  const props: ComposeWindowProps = {
    client: fakeClient(calls),
    context: { mode: "new" },
    fromEmail: "dave@kiv.test",
    fromName: "Dave",
    fromOptions: ["dave@kiv.test"],
    draftsMailboxId: "drafts",
    signature: "",
    orgFooter: "",
    onClose: vi.fn(),
    onQueueSend: vi.fn(),
    onScheduleSend: vi.fn(),
    confirm: vi.fn(() => true),
    ...overrides,
  };
  render(<ComposeWindow {...props} />);
  return props;
}

function addRecipient(address: string) {
  const input = screen.getByRole("combobox", { name: "To" });
  fireEvent.change(input, { target: { value: address } });
  fireEvent.keyDown(input, { key: "Enter" });
}

/** A file of `size` bytes that does not hold them. */
function sizedFile(name: string, size: number): File {
  const file = new File(["x"], name, { type: "application/octet-stream" });
  Object.defineProperty(file, "size", { value: size });
  return file;
}

describe("attachments", () => {
  test("a file of exactly 25 MiB is attached; one byte more becomes a link with the chosen expiry", async () => {
    open();
    fireEvent.change(
      screen.getByRole("combobox", { name: "How long large-file links stay live" }),
      {
        target: { value: "30" },
      },
    );
    const input = screen.getByTestId("compose-file-input");
    await act(async () => {
      fireEvent.change(input, {
        target: { files: [sizedFile("exact.bin", 26_214_400), sizedFile("over.bin", 26_214_401)] },
      });
    });
    expect(calls.uploads).toEqual(["file exact.bin", "share over.bin 30"]);
    await screen.findByText("over.bin");
    expect(screen.getByText("exact.bin")).toBeDefined();
  });
});

describe("send", () => {
  test("hands over the stored draft with every recipient in field order", async () => {
    const props = open();
    addRecipient("bob@kiv.test; alice@kiv.test");
    fireEvent.click(screen.getByRole("button", { name: "Bcc" }));
    const bcc = screen.getByRole("combobox", { name: "Bcc" });
    fireEvent.change(bcc, { target: { value: "carol@kiv.test" } });
    fireEvent.blur(bcc);
    fireEvent.change(screen.getByRole("textbox", { name: "Subject" }), { target: { value: "Hi" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send" }));
    });
    expect(props.onQueueSend).toHaveBeenCalledWith({
      emailId: "draft1",
      fromEmail: "dave@kiv.test",
      rcpts: ["bob@kiv.test", "alice@kiv.test", "carol@kiv.test"],
    });
    const [input] = calls.createDraft[0];
    expect(input.bcc).toEqual([{ name: null, email: "carol@kiv.test" }]);
    expect(input.from).toEqual({ name: "Dave", email: "dave@kiv.test" });
  });

  test("a failed draft keeps everything and says so", async () => {
    const client = fakeClient(calls);
    client.createDraft = async () => {
      throw new Error("no");
    };
    const props = open({ client });
    addRecipient("bob@kiv.test");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send" }));
    });
    expect(screen.getByRole("alert").textContent).toBe(
      "Could not send your message. Please try again.",
    );
    expect(props.onQueueSend).not.toHaveBeenCalled();
    expect(screen.getByTitle("bob@kiv.test")).toBeDefined();
  });
});

describe("drafts", () => {
  test("the draft is saved after a pause, each version replacing the one before", async () => {
    vi.useFakeTimers();
    open();
    addRecipient("bob@kiv.test");
    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_MS));
    fireEvent.change(screen.getByRole("textbox", { name: "Subject" }), { target: { value: "Hi" } });
    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1));
    expect(calls.createDraft).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls.createDraft.map(([input, replaces]) => [input.subject, replaces])).toEqual([
      ["", undefined],
      ["Hi", "draft1"],
    ]);
  });

  test("Discard asks before deleting a draft with content, and deletes the stored one", async () => {
    vi.useFakeTimers();
    const confirm = vi.fn(() => false);
    const props = open({ confirm });
    addRecipient("bob@kiv.test");
    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_MS));
    const header = screen.getByRole("dialog");
    fireEvent.click(within(header).getAllByRole("button", { name: "Discard" })[0]);
    expect(confirm).toHaveBeenCalledWith("Discard this draft? What you wrote will be deleted.");
    expect(props.onClose).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(within(header).getAllByRole("button", { name: "Discard" })[0]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(props.onClose).toHaveBeenCalled();
    expect(calls.destroyed).toEqual(["draft1"]);
  });

  test("an untouched window closes without a question", () => {
    const confirm = vi.fn(() => false);
    const props = open({ confirm });
    fireEvent.click(screen.getAllByRole("button", { name: "Discard" })[0]);
    expect(confirm).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalled();
  });
});

describe("the window's own keys", () => {
  test("Ctrl+Enter and ⌘+Enter send from any field", async () => {
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      const props = open();
      addRecipient("bob@kiv.test");
      await act(async () => {
        fireEvent.keyDown(screen.getByRole("textbox", { name: "Subject" }), {
          key: "Enter",
          ...modifier,
        });
      });
      expect(props.onQueueSend).toHaveBeenCalledOnce();
      cleanup();
    }
  });

  test("Escape closes an untouched window at once, and asks before closing a changed one", async () => {
    const confirm = vi.fn(() => false);
    const untouched = open({ confirm });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(confirm).not.toHaveBeenCalled();
    expect(untouched.onClose).toHaveBeenCalled();
    cleanup();

    const changed = open({ confirm });
    fireEvent.change(screen.getByRole("textbox", { name: "Subject" }), { target: { value: "Hi" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Subject" }), { key: "Escape" });
    expect(confirm).toHaveBeenCalledWith("Close this message? What you wrote stays in Drafts.");
    expect(changed.onClose).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("textbox", { name: "Subject" }), { key: "Escape" });
    });
    expect(changed.onClose).toHaveBeenCalled();
    // What was written is kept, not deleted.
    expect(calls.createDraft.map(([input]) => input.subject)).toEqual(["Hi"]);
    expect(calls.destroyed).toEqual([]);
  });
});

describe("a stored draft opened again", () => {
  const draft = {
    id: "d7",
    threadId: "t7",
    blobId: "b7",
    mailboxIds: { drafts: true },
    keywords: { $draft: true },
    from: [{ name: "Dave", email: "dave@kiv.test" }],
    to: [{ name: "Bob", email: "bob@kiv.test" }],
    cc: [{ name: null, email: "carol@kiv.test" }],
    bcc: [{ name: null, email: "eve@kiv.test" }],
    subject: "Re: Plans",
    receivedAt: "2026-03-01T10:00:00Z",
    size: 100,
    preview: "",
    hasAttachment: true,
    messageId: ["draft7@kiv.test"],
    inReplyTo: ["orig@kiv.test"],
    references: ["root@kiv.test", "orig@kiv.test"],
    textBody: [{ partId: "1", blobId: "p1", name: "", type: "text/plain", size: 9, cid: null }],
    htmlBody: [{ partId: "2", blobId: "p2", name: "", type: "text/html", size: 30, cid: null }],
    bodyValues: {
      "1": { value: "Line one\nLine two" },
      "2": { value: "Line one<div>Line two</div>" },
    },
    attachments: [
      {
        partId: "3",
        blobId: "att1",
        name: "plan.pdf",
        type: "application/pdf",
        size: 2048,
        cid: null,
      },
    ],
  };

  test("shows every field, and saving and sending replace the stored draft", async () => {
    const props = open({ context: { mode: "draft", draft } });
    expect(screen.getByRole("dialog", { name: "Draft" })).toBeDefined();
    expect(screen.getByTitle("bob@kiv.test")).toBeDefined();
    expect(screen.getByTitle("carol@kiv.test")).toBeDefined();
    expect(screen.getByTitle("eve@kiv.test")).toBeDefined();
    expect((screen.getByRole("textbox", { name: "Subject" }) as HTMLInputElement).value).toBe(
      "Re: Plans",
    );
    expect(screen.getByText("plan.pdf")).toBeDefined();
    expect(document.querySelector("[contenteditable]")?.innerHTML).toBe(
      "Line one<div>Line two</div>",
    );
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send" }));
    });
    const [input, replaces] = calls.createDraft[0];
    expect(replaces).toBe("d7");
    expect(input.inReplyTo).toEqual(["orig@kiv.test"]);
    expect(input.references).toEqual(["root@kiv.test", "orig@kiv.test"]);
    expect(input.attachments).toEqual([
      { blobId: "att1", type: "application/pdf", name: "plan.pdf" },
    ]);
    expect(input.bodyText).toBe("Line one\nLine two");
    expect(props.onQueueSend).toHaveBeenCalledWith({
      emailId: "draft1",
      fromEmail: "dave@kiv.test",
      rcpts: ["bob@kiv.test", "carol@kiv.test", "eve@kiv.test"],
    });
  });

  test("a saved reply keeps its quote apart from the editor, and sends it once", async () => {
    const reply = {
      ...draft,
      htmlBody: [],
      bodyValues: { "1": { value: "Room 4\n\nMar 2 — Bob wrote:\n> Which room?" } },
    };
    open({ context: { mode: "draft", draft: reply } });
    expect(document.querySelector("[contenteditable]")?.innerHTML).toBe("Room 4");
    expect(screen.getByRole("button", { name: "Show quoted text" })).toBeDefined();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send" }));
    });
    expect(calls.createDraft[0][0].bodyText).toBe("Room 4\n\nMar 2 — Bob wrote:\n> Which room?");
  });

  test("Escape on an unchanged draft closes it and leaves it stored", () => {
    const confirm = vi.fn(() => false);
    const props = open({ context: { mode: "draft", draft }, confirm });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(confirm).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalled();
    expect(calls.destroyed).toEqual([]);
  });
});

describe("the sender", () => {
  test("a single address is shown as the From line, several as a choice", () => {
    open({ fromEmail: "team@kiv.test", fromName: "", fromOptions: ["team@kiv.test"] });
    expect(screen.getByTestId("compose-from").textContent).toBe("team@kiv.test");
    cleanup();
    open({ fromOptions: ["dave@kiv.test", "d@kiv.test"] });
    expect(screen.getByRole("combobox", { name: "From" })).toBeDefined();
  });
});
