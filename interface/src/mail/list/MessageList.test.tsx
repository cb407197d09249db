import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n/locale-store";
import type { Category } from "../api/categories";
import {
  MessageList,
  ROW_HEIGHT,
  SEARCH_DEBOUNCE_MS,
  type MessageListHandle,
  type MessageListProps,
  type MessageRows,
} from "./MessageList";
import { email } from "../testing/testRecords";
import { groupByThread, listAsMessages, type LocalStates, type ThreadGroup } from "./threadGroups";

const VIEW_HEIGHT = 640;
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");

beforeAll(() => {
  // The page has no layout here: give the scrolling area a height so that rows are drawn.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.testid === "mail-list-scroll" ? VIEW_HEIGHT : 0;
    },
  });
});
afterAll(() => {
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, "clientHeight", clientHeight);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setLanguage("en");
});

const none: LocalStates = { readIds: new Set(), flagOverrides: new Map() };

function ready(groups: ThreadGroup[], extra: Partial<MessageRows> = {}): MessageRows {
  return { status: "ready", total: groups.length, offset: 0, groups, reload: () => {}, ...extra };
}

function props(overrides: Partial<MessageListProps> = {}): MessageListProps {
  return {
    folderName: "Inbox",
    rows: ready([]),
    selectedThreadId: null,
    foldersCollapsed: false,
    flat: false,
    categories: [],
    canSnooze: true,
    onToggleFolders: vi.fn(),
    onToggleView: vi.fn(),
    onSearch: vi.fn(),
    onRangeChange: vi.fn(),
    onSelect: vi.fn(),
    onArchive: vi.fn(),
    onDelete: vi.fn(),
    onMarkRead: vi.fn(),
    onSnooze: vi.fn(),
    onToggleFlag: vi.fn(),
    now: () => new Date("2026-03-10T12:00:00Z"),
    ...overrides,
  };
}

const threeInOne = () => [
  email({
    id: "m1",
    threadId: "T",
    receivedAt: "2026-03-01T09:00:00Z",
    from: [{ name: "Old", email: "old@x" }],
  }),
  email({
    id: "m2",
    threadId: "T",
    receivedAt: "2026-03-01T10:00:00Z",
    from: [{ name: "Newest", email: "new@x" }],
  }),
  email({ id: "m3", threadId: "T", receivedAt: "2026-03-01T08:00:00Z" }),
];

function rowItems() {
  return within(screen.getByRole("list")).queryAllByRole("listitem");
}

describe("MessageList rows", () => {
  it("shows a conversation as one row with the newest sender and the count, and its members on open", async () => {
    const p = props({ rows: ready(groupByThread(threeInOne(), none)) });
    render(<MessageList {...p} />);
    expect(rowItems()).toHaveLength(1);
    const open = screen.getByRole("button", { name: /Newest \(3\)/ });
    await userEvent.click(open);
    expect(p.onSelect).toHaveBeenCalledWith(
      expect.objectContaining({ threadId: "T", memberIds: ["m1", "m2", "m3"] }),
    );
  });

  it("in the flat view shows every message, all marked current while the conversation is open", () => {
    render(
      <MessageList
        {...props({
          flat: true,
          selectedThreadId: "T",
          rows: ready(listAsMessages(threeInOne(), none)),
        })}
      />,
    );
    expect(rowItems()).toHaveLength(3);
    expect(document.querySelectorAll('[aria-current="true"]')).toHaveLength(3);
  });

  it("falls back to the address and to (no subject)", () => {
    const record = email({ subject: "   ", from: [{ name: "", email: "who@example.com" }] });
    render(<MessageList {...props({ rows: ready(groupByThread([record], none)) })} />);
    expect(screen.getByText("who@example.com")).toBeTruthy();
    expect(screen.getByText("(no subject)")).toBeTruthy();
  });

  it("draws category dots, a due badge and the attachment clip", () => {
    const categories: Category[] = [
      { id: "c1", name: "Work", color: "#3f7cac", keyword: "$category_c1" },
      { id: "c2", name: "Home", color: null, keyword: "$category_c2" },
    ];
    const record = email({
      keywords: { $seen: true, $category_c2: true },
      hasAttachment: true,
      "kiv:flagDue": "2026-03-09T10:00:00Z",
    });
    render(<MessageList {...props({ categories, rows: ready(groupByThread([record], none)) })} />);
    expect(screen.getByRole("img", { name: "Home" })).toBeTruthy();
    expect(screen.queryByRole("img", { name: "Work" })).toBeNull();
    expect(screen.getByRole("img", { name: "Attachments" })).toBeTruthy();
    expect(document.querySelector("[data-overdue]")).not.toBeNull();
  });

  it("reports the members of the row and the move effect when a row is dragged", () => {
    render(<MessageList {...props({ rows: ready(groupByThread(threeInOne(), none)) })} />);
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (type: string, value: string) => data.set(type, value),
      effectAllowed: "all",
    };
    fireEvent.dragStart(screen.getByRole("button", { name: /Newest/ }), { dataTransfer });
    expect(data.get("application/x-kiv-email")).toBe("m1,m2,m3");
    expect(dataTransfer.effectAllowed).toBe("move");
  });

  it("the star of a conversation flagged on an older member unflags that member", async () => {
    const records = [
      email({ id: "new", threadId: "T", receivedAt: "2026-03-02T00:00:00Z" }),
      email({ id: "old", threadId: "T", keywords: { $seen: true, $flagged: true } }),
    ];
    const p = props({ rows: ready(groupByThread(records, none)) });
    render(<MessageList {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "Unflag" }));
    expect(p.onToggleFlag).toHaveBeenCalledWith(expect.objectContaining({ threadId: "T" }), {
      ids: ["old"],
      flagged: false,
    });
  });

  it("hover actions act on the one row", async () => {
    const records = [email({ id: "u", keywords: {} })];
    const p = props({ rows: ready(groupByThread(records, none)) });
    render(<MessageList {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "Archive" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Mark as read" }));
    const [group] = (p.onArchive as ReturnType<typeof vi.fn>).mock.calls[0][0];
    expect(group.memberIds).toEqual(["u"]);
    expect(p.onDelete).toHaveBeenCalledWith([group]);
    expect(p.onMarkRead).toHaveBeenCalledWith([group], true);
  });
});

describe("MessageList states", () => {
  it("shows the loading line", () => {
    render(<MessageList {...props({ rows: { ...ready([]), status: "loading" } })} />);
    expect(screen.getByRole("status", { name: "Loading your mail…" })).toBeTruthy();
  });

  it("shows the error with Try again, which reloads", async () => {
    const reload = vi.fn();
    render(<MessageList {...props({ rows: { ...ready([]), status: "error", reload } })} />);
    expect(screen.getByText("Could not load messages.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("shows the empty line", () => {
    render(<MessageList {...props()} />);
    expect(screen.getByText("No messages here yet.")).toBeTruthy();
  });

  it("speaks French", () => {
    setLanguage("fr");
    render(<MessageList {...props()} />);
    expect(screen.getByText("Aucun message ici pour l’instant.")).toBeTruthy();
    expect(screen.getByRole("searchbox", { name: "Rechercher dans le courrier…" })).toBeTruthy();
  });
});

describe("MessageList search", () => {
  it("reports one search per pause, for the whole text, and a cleared field at once", () => {
    vi.useFakeTimers();
    const p = props();
    const { rerender } = render(<MessageList {...p} />);
    const field = screen.getByRole("searchbox", { name: "Search mail…" });
    fireEvent.change(field, { target: { value: "inv" } });
    act(() => vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 50));
    fireEvent.change(field, { target: { value: "invoi" } });
    act(() => vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1));
    expect(p.onSearch).not.toHaveBeenCalled();
    // Until the answer for this text arrives, the folder's rows are not shown.
    expect(screen.getByRole("status", { name: "Searching…" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(p.onSearch).toHaveBeenCalledExactlyOnceWith("invoi");

    rerender(<MessageList {...p} rows={ready([], { query: "invoi" })} />);
    expect(screen.getByText("No messages match your search.")).toBeTruthy();
    rerender(<MessageList {...p} rows={{ ...ready([], { query: "invoi" }), status: "error" }} />);
    expect(screen.getByText("No messages match your search.")).toBeTruthy();

    fireEvent.change(field, { target: { value: "   " } });
    expect(p.onSearch).toHaveBeenLastCalledWith("");
    expect(p.onSearch).toHaveBeenCalledTimes(2);
  });
});

describe("MessageList selection", () => {
  const two = () =>
    groupByThread(
      [email({ id: "a", threadId: "A", keywords: {} }), email({ id: "b", threadId: "B" })],
      none,
    );

  it("selecting two rows and archiving hands both groups over and clears the selection", async () => {
    const p = props({ rows: ready(two()) });
    render(<MessageList {...p} />);
    const boxes = within(screen.getByRole("list")).getAllByRole("checkbox");
    await userEvent.click(boxes[0]);
    await userEvent.click(boxes[1]);
    expect(screen.getByText("2 selected")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Clear selection" })).toBeTruthy();
    await userEvent.click(screen.getAllByRole("button", { name: "Archive" })[0]);
    expect(
      (p.onArchive as ReturnType<typeof vi.fn>).mock.calls[0][0].map(
        (g: ThreadGroup) => g.threadId,
      ),
    ).toEqual(["A", "B"]);
    expect(screen.queryByText(/selected/)).toBeNull();
  });

  it("select all, mark as read of the selection, snooze from the bulk bar", async () => {
    const p = props({ rows: ready(two()), now: () => new Date(2026, 2, 11, 14, 20) });
    render(<MessageList {...p} />);
    await userEvent.click(within(screen.getByRole("list")).getAllByRole("checkbox")[1]);
    await userEvent.click(screen.getByRole("checkbox", { name: "Select all" }));
    expect(screen.getByText("2 selected")).toBeTruthy();
    await userEvent.click(screen.getAllByRole("button", { name: "Mark as read" })[0]);
    expect((p.onMarkRead as ReturnType<typeof vi.fn>).mock.calls[0][1]).toBe(true);

    await userEvent.click(within(screen.getByRole("list")).getAllByRole("checkbox")[0]);
    await userEvent.click(screen.getByRole("button", { name: "Snooze" }));
    await userEvent.click(screen.getByRole("menuitem", { name: /Tomorrow/ }));
    const [groups, until] = (p.onSnooze as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(groups.map((g: ThreadGroup) => g.threadId)).toEqual(["A"]);
    expect(until).toBe(new Date(2026, 2, 12, 8, 0).getTime() / 1000);
  });

  it("a conversation with two listed messages never shows all selected in the flat view", async () => {
    const records = [email({ id: "a1", threadId: "A" }), email({ id: "a2", threadId: "A" })];
    render(<MessageList {...props({ flat: true, rows: ready(listAsMessages(records, none)) })} />);
    await userEvent.click(within(screen.getByRole("list")).getAllByRole("checkbox")[0]);
    expect(screen.getByText("1 selected")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Select all" }).getAttribute("aria-checked")).toBe(
      "false",
    );
    expect(
      within(screen.getByRole("list"))
        .getAllByRole("checkbox")
        .every((box) => box.getAttribute("aria-checked") === "true"),
    ).toBe(true);
  });

  it("lets the page's shortcuts tick a row and focus the search field", () => {
    const handle = createRef<MessageListHandle>();
    render(<MessageList {...props({ rows: ready(two()) })} ref={handle} />);
    act(() => handle.current!.toggleSelected("B"));
    expect(screen.getByText("1 selected")).toBeTruthy();
    act(() => handle.current!.focusSearch());
    expect(document.activeElement).toBe(screen.getByRole("searchbox"));
  });

  it("changing folders clears the selection; opening a row does not", async () => {
    const p = props({ rows: ready(two()) });
    const { rerender } = render(<MessageList {...p} />);
    await userEvent.click(within(screen.getByRole("list")).getAllByRole("checkbox")[0]);
    await userEvent.click(screen.getAllByRole("button", { name: /Subject/ })[0]);
    expect(screen.getByText("1 selected")).toBeTruthy();
    rerender(<MessageList {...p} folderName="Archive" />);
    expect(screen.queryByText("1 selected")).toBeNull();
  });
});

describe("MessageList with a long list", () => {
  const TOTAL = 100_000;

  it("keeps the page small, shows placeholders for rows not loaded and reports the drawn range", () => {
    const loaded = Array.from({ length: 50 }, (_, i) =>
      email({ id: `w${i}`, threadId: `w${i}`, subject: `Window ${i}` }),
    );
    const p = props({ rows: ready(listAsMessages(loaded, none), { total: TOTAL }) });
    render(<MessageList {...p} />);
    expect(rowItems().length).toBeGreaterThan(0);
    expect(rowItems().length).toBeLessThan(60);
    expect(p.onRangeChange).toHaveBeenLastCalledWith(0, expect.any(Number));

    const scroller = screen.getByTestId("mail-list-scroll");
    act(() => {
      scroller.scrollTop = ROW_HEIGHT * 70_000;
      fireEvent.scroll(scroller);
    });
    const items = rowItems();
    expect(items.length).toBeLessThan(60);
    expect(items.every((item) => item.getAttribute("aria-busy") === "true")).toBe(true);
    expect(items[0].getAttribute("aria-setsize")).toBe(String(TOTAL));
    const [start, end] = (p.onRangeChange as ReturnType<typeof vi.fn>).mock.lastCall!;
    expect(start).toBeLessThanOrEqual(70_000);
    expect(end).toBeGreaterThan(70_000);
    expect(end - start).toBeLessThan(60);
  });

  it("shows a window loaded in the middle of the list at its positions, holes as placeholders", () => {
    const loaded = Array.from({ length: 30 }, (_, i) =>
      email({ id: `m${i}`, threadId: `m${i}`, subject: `Middle ${i}` }),
    );
    const groups: (ThreadGroup | undefined)[] = listAsMessages(loaded, none);
    groups[1] = undefined;
    render(
      <MessageList {...props({ rows: ready([], { groups, total: TOTAL, offset: 50_000 }) })} />,
    );
    const scroller = screen.getByTestId("mail-list-scroll");
    act(() => {
      scroller.scrollTop = ROW_HEIGHT * 50_000;
      fireEvent.scroll(scroller);
    });
    const at = (position: number) =>
      rowItems().find((item) => item.getAttribute("aria-posinset") === String(position))!;
    expect(within(at(50_001)).getByText("Middle 0")).toBeTruthy();
    expect(at(50_002).getAttribute("aria-busy")).toBe("true");
    expect(within(at(50_003)).getByText("Middle 2")).toBeTruthy();
    expect(at(50_000).getAttribute("aria-busy")).toBe("true");
  });
});
