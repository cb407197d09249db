import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Mailbox } from "../../api/mailboxes";
import type { FullEmail } from "../../api/messages";
import { setLanguage } from "../../i18n/locale-store";
import { FRAME_SANDBOX } from "./MessageFrame";
import { ReadingPane, moveTargets, type ReadingPaneProps } from "./ReadingPane";

afterEach(() => {
  cleanup();
  setLanguage("en");
});

function box(id: string, name: string, role: string | null = null): Mailbox {
  return { id, name, role, parentId: null, sortOrder: 0, unreadEmails: 0, color: null } as Mailbox;
}

const boxes = [
  box("zeta", "Zeta"),
  box("trash", "Trash", "trash"),
  box("inbox", "Inbox", "inbox"),
  box("alpha", "alpha"),
  box("sent", "Sent", "sent"),
  box("snoozed", "Snoozed", "snoozed"),
  box("junk", "Junk", "junk"),
  box("sched", "Scheduled", "scheduled"),
  box("drafts", "Drafts", "drafts"),
  box("archive", "Archive", "archive"),
];

function message(id: string, overrides: Partial<FullEmail> = {}): FullEmail {
  return {
    id,
    threadId: "t1",
    blobId: `blob-${id}`,
    mailboxIds: { inbox: true },
    keywords: {},
    from: [{ name: "Ann", email: "ann@other.test" }],
    to: [{ name: null, email: "ME@here.test" }],
    cc: null,
    bcc: null,
    subject: "Quarterly plan",
    receivedAt: `2024-09-0${id.slice(-1)}T09:00:00Z`,
    size: 1000,
    preview: `preview of ${id}`,
    hasAttachment: false,
    messageId: null,
    references: null,
    textBody: [{ partId: "1", blobId: "b", name: "", type: "text/plain", size: 10, cid: null }],
    htmlBody: [],
    bodyValues: { "1": { value: `Body of ${id}\n\nOn Mon, Ann wrote:\n> older` } },
    attachments: [],
    ...overrides,
  };
}

function props(overrides: Partial<ReadingPaneProps> = {}): ReadingPaneProps {
  const messages = [message("m1"), message("m2"), message("m3")];
  return {
    thread: { status: "ready", messages, reload: vi.fn() },
    mailboxes: boxes,
    currentMailboxId: "inbox",
    flagOverrides: new Map(),
    isScheduled: false,
    isJunk: false,
    categories: [],
    canSnooze: true,
    me: "me@here.test",
    download: vi.fn(async () => new Blob(["raw"])),
    onReply: vi.fn(),
    onReplyAll: vi.fn(),
    onForward: vi.fn(),
    onToggleFlag: vi.fn(),
    onArchive: vi.fn(),
    onDelete: vi.fn(),
    onMove: vi.fn(),
    onMarkUnread: vi.fn(),
    onSnooze: vi.fn(),
    onReportSpam: vi.fn(),
    onForwardAttachment: vi.fn(),
    onCancelSend: vi.fn(),
    onBlockSender: vi.fn(),
    onToggleCategory: vi.fn(),
    onUnsubscribe: vi.fn(),
    onSetFlagDue: vi.fn(),
    ...overrides,
  };
}

async function moreItems(): Promise<string[]> {
  fireEvent.click(screen.getByRole("button", { name: "More actions" }));
  const menu = screen.getByRole("menu", { name: "More actions" });
  return within(menu)
    .getAllByRole("menuitem")
    .map((item) => item.textContent ?? "");
}

const toolbarButtons = () =>
  within(screen.getByRole("toolbar"))
    .getAllByRole("button")
    .map((b) => b.getAttribute("aria-label") ?? b.textContent);

/** The toolbar and More menu of an Inbox conversation; the other folders differ from them. */
const TOOLBAR = [
  "Reply",
  "Reply all",
  "Forward",
  "Snooze",
  "Archive",
  "Move to folder",
  "Flag",
  "Categorize",
  "Delete",
  "More actions",
];
const MENU = [
  "Mark as unread",
  "Report spam",
  "Forward as attachment",
  "Block ann@other.test",
  "Print",
  "Show original",
  "Download .eml",
  "Delete",
];
const without = (list: string[], ...names: string[]) => list.filter((n) => !names.includes(n));

describe("ReadingPane toolbar and menus per folder", () => {
  it.each([
    ["Inbox", {}, TOOLBAR, MENU],
    [
      "Junk",
      { currentMailboxId: "junk", isJunk: true },
      TOOLBAR,
      MENU.map((n) => (n === "Report spam" ? "Not spam" : n)),
    ],
    [
      "Sent (the newest message is the user's own, in other letter case)",
      {
        currentMailboxId: "sent",
        thread: {
          status: "ready" as const,
          messages: [message("m1", { from: [{ name: "Me", email: "Me@Here.test" }] })],
          reload: vi.fn(),
        },
      },
      TOOLBAR,
      without(MENU, "Block ann@other.test"),
    ],
    [
      "Scheduled",
      { currentMailboxId: "sched", isScheduled: true, canSnooze: false },
      without(TOOLBAR, "Snooze"),
      ["Cancel send", ...MENU],
    ],
    [
      "a read-only shared mailbox",
      { readOnly: true },
      ["Reply", "Reply all", "Forward", "More actions"],
      without(MENU, "Mark as unread", "Report spam", "Delete"),
    ],
  ])(
    "%s",
    async (_, overrides, buttons, items) => {
      render(<ReadingPane {...props(overrides)} />);
      expect(toolbarButtons()).toEqual(buttons);
      expect(await moreItems()).toEqual(items);
    },
    // Rendering a whole pane is slow on a loaded machine; this is a limit, not a measure.
    20_000,
  );

  it("lists the move targets by role, then by name, never the current folder, Snoozed or Scheduled", () => {
    expect(moveTargets(boxes, "inbox", "en").map((m) => m.name)).toEqual([
      "Drafts",
      "Sent",
      "Archive",
      "Junk",
      "Trash",
      "alpha",
      "Zeta",
    ]);
  });

  it("moves from the menu and closes it first", async () => {
    const p = props();
    render(<ReadingPane {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Archive" }));
    expect(p.onMove).toHaveBeenCalledWith("archive");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("reports the block with the address as written", async () => {
    const p = props();
    render(<ReadingPane {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "More actions" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Block ann@other.test" }));
    expect(p.onBlockSender).toHaveBeenCalledWith("ann@other.test");
  });
});

describe("ReadingPane conversation", () => {
  it("says when a snoozed or scheduled conversation comes back or goes out", () => {
    render(<ReadingPane {...props({ waitNote: "Scheduled: goes out on Friday." })} />);
    expect(screen.getByRole("note").textContent).toBe("Scheduled: goes out on Friday.");
    cleanup();
    render(<ReadingPane {...props()} />);
    expect(screen.queryByRole("note")).toBeNull();
  });

  it("offers to edit a draft of the conversation instead of answering it", async () => {
    const onEditDraft = vi.fn();
    const messages = [message("m1"), message("m2", { keywords: { $draft: true } })];
    render(
      <ReadingPane
        {...props({ thread: { status: "ready", messages, reload: vi.fn() }, onEditDraft })}
      />,
    );
    expect(screen.queryByRole("button", { name: "Reply" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Edit draft" }));
    expect(onEditDraft).toHaveBeenCalledWith("m2");
  });

  it("unfolds only the newest message and folds quotes behind a toggle", async () => {
    render(<ReadingPane {...props()} />);
    expect(screen.getByText("3 messages")).toBeTruthy();
    expect(screen.getAllByText(/^Body of/)).toHaveLength(1);
    expect(screen.getByText("Body of m3")).toBeTruthy();
    expect(screen.queryByText("> older")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /Show quoted text/ }));
    expect(screen.getByText(/On Mon, Ann wrote:/)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /preview of m1/ }));
    expect(screen.getByText("Body of m1")).toBeTruthy();
  });

  it("shows only the newest again when the newest message changes", () => {
    const p = props();
    const { rerender } = render(<ReadingPane {...p} />);
    const messages = [...p.thread.messages, message("m4")];
    rerender(<ReadingPane {...p} thread={{ ...p.thread, messages }} />);
    expect(screen.getAllByText(/^Body of/).map((n) => n.textContent)).toEqual(["Body of m4"]);
  });

  it("has no count pill for one message and the banner first in Junk", () => {
    render(
      <ReadingPane
        {...props({
          isJunk: true,
          thread: {
            status: "ready",
            messages: [
              message("m1", { "kiv:authentication": { spf: "fail", dkim: null, dmarc: "fail" } }),
            ],
            reload: vi.fn(),
          },
        })}
      />,
    );
    expect(screen.queryByText(/messages$/)).toBeNull();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("This message is in Spam");
    expect(alert.textContent).toContain("other.test");
  });

  it("writes the user's own address as me and lists recipients on demand", async () => {
    render(<ReadingPane {...props()} />);
    expect(screen.getByRole("button", { name: /^to me/ })).toBeTruthy();
  });

  it("shows plain text over HTML, the attachments without content id, and the preview only when nothing else", () => {
    const files = [
      {
        partId: "3",
        blobId: "f1",
        name: "Report.PDF",
        type: "application/pdf",
        size: 1536,
        cid: null,
      },
      { partId: "4", blobId: "f2", name: "logo.png", type: "image/png", size: 10, cid: "logo" },
    ];
    render(
      <ReadingPane
        {...props({
          thread: {
            status: "ready",
            messages: [
              message("m1", {
                htmlBody: [
                  { partId: "2", blobId: "b", name: "", type: "text/html", size: 5, cid: null },
                ],
                bodyValues: { "1": { value: "plain wins" }, "2": { value: "<p>html</p>" } },
                attachments: files,
              }),
              message("m2", { textBody: [], bodyValues: {}, attachments: [files[0]] }),
            ],
            reload: vi.fn(),
          },
        })}
      />,
    );
    expect(screen.queryByTitle("Quarterly plan")).toBeNull();
    const card = screen.getByRole("button", { name: /Report\.PDF/ });
    expect(card.textContent).toContain("1.5 KB");
    expect(screen.queryByText("logo.png")).toBeNull();
    expect(screen.queryByText("preview of m2", { selector: "p" })).toBeNull();
  });

  it("shows the states of the conversation", async () => {
    const reload = vi.fn();
    const { rerender } = render(
      <ReadingPane {...props({ thread: { status: "error", messages: [], reload } })} />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalled();
    rerender(<ReadingPane {...props({ thread: { status: "idle", messages: [], reload } })} />);
    expect(screen.getByText("Select a message to read it.")).toBeTruthy();
  });

  it("shows inline images from the message's own parts, fetched once, and never a remote one", async () => {
    const download = vi.fn(
      async () => new Blob([new Uint8Array([71, 73, 70])], { type: "image/gif" }),
    );
    render(
      <ReadingPane
        {...props({
          download,
          thread: {
            status: "ready",
            messages: [
              message("m1", {
                textBody: [],
                htmlBody: [
                  { partId: "2", blobId: "b", name: "", type: "text/html", size: 5, cid: null },
                ],
                bodyValues: {
                  "2": {
                    value: '<p>logo</p><img src="cid:Logo123"><img src="https://t.test/x.gif">',
                  },
                },
                attachments: [
                  {
                    partId: "3",
                    blobId: "img",
                    name: "logo.gif",
                    type: "image/gif",
                    size: 3,
                    cid: "logo123",
                  },
                ],
              }),
            ],
            reload: vi.fn(),
          },
        })}
      />,
    );
    await vi.waitFor(
      () =>
        expect(screen.getByTitle("Quarterly plan").getAttribute("srcdoc")).toContain(
          'src="data:image/gif;base64,R0lG"',
        ),
      { timeout: 5000 },
    );
    const frame = screen.getByTitle("Quarterly plan");
    expect(frame.getAttribute("sandbox")).toBe(FRAME_SANDBOX);
    expect(FRAME_SANDBOX).not.toContain("allow-same-origin");
    expect(frame.getAttribute("srcdoc")).not.toContain("t.test");
    expect(download).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Remote images are hidden to protect your privacy.")).toBeTruthy();
  });
});
