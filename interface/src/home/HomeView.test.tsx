// The dashboard's loading and failure rules over a source that answers as told.
import { act, cleanup, configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChangeCallback } from "../api/changeStream";
import type { Mailbox } from "../api/mailboxes";
import type { HomeRow, HomeSource } from "./homeApi";
import { HomeView } from "./HomePage";
import { HOME_CHANGE_FOLD_MS, type ChangeSource } from "./useHomeChanges";

vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 20_000 });
afterEach(cleanup);

const NOW = () => new Date(2026, 11, 18, 9, 0);

const box = (id: string, role: string | null, unreadEmails: number): Mailbox => ({
  id,
  name: id,
  role,
  parentId: null,
  sortOrder: 0,
  unreadEmails,
  color: null,
});
const row = (id: string, subject: string, keywords: Record<string, boolean> = {}): HomeRow => ({
  id,
  threadId: id,
  mailboxIds: { inbox: true },
  keywords,
  from: [{ name: `Sender ${id}`, email: `${id}@example.test` }],
  subject,
  receivedAt: new Date(2026, 11, 18, 8, 0).toISOString(),
});

function source(overrides: Partial<HomeSource> = {}): HomeSource {
  return {
    mailboxes: vi.fn(async () => [box("sent", "sent", 0), box("inbox", "inbox", 3)]),
    emailHeaders: vi.fn(async () => [row("a", "Budget"), row("b", "Lunch", { $seen: true })]),
    flaggedHeaders: vi.fn(async () => [row("c", "Contract", { $flagged: true, $seen: true })]),
    listDocs: vi.fn(async () => [
      { id: "d1", title: "One", createdAt: "", updatedAt: "" },
      { id: "d2", title: "Two", createdAt: "", updatedAt: "" },
    ]),
    calendarEvents: vi.fn(async () => []),
    ...overrides,
  };
}

const figure = (label: string) => screen.getByRole("button", { name: new RegExp(label) });

describe("HomeView", () => {
  it("shows the figures, the lists and the tabs once everything is read", async () => {
    const src = source();
    const go = vi.fn();
    render(
      <HomeView
        source={src}
        identity={{ name: "Bob Martin", email: "bob@kiv.test" }}
        onNavigate={go}
        now={NOW}
      />,
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toContain("Good morning, Bob");
    expect(figure("Unread emails").textContent).toContain("—");
    await screen.findByText("Budget");
    expect(figure("Unread emails").textContent).toContain("3");
    expect(figure("Documents").textContent).toContain("2");
    expect(figure("Unread messages").textContent).toContain("Coming soon");
    expect(src.emailHeaders).toHaveBeenCalledWith("inbox", 8);
    expect(src.flaggedHeaders).toHaveBeenCalledWith(8);

    await userEvent.click(screen.getByRole("tab", { name: "Unread" }));
    const panel = screen.getByRole("tabpanel");
    expect(within(panel).getByText("Budget")).toBeTruthy();
    expect(within(panel).queryByText("Lunch")).toBeNull();
    await userEvent.click(screen.getByRole("tab", { name: "Starred" }));
    expect(within(screen.getByRole("tabpanel")).getByText("Contract")).toBeTruthy();

    await userEvent.click(within(screen.getByRole("tabpanel")).getByRole("button"));
    expect(go).toHaveBeenLastCalledWith("/mail");
    await userEvent.click(figure("Documents"));
    expect(go).toHaveBeenLastCalledWith("/drive");
  });

  it("moves between the tabs with the arrow, Home and End keys", async () => {
    render(<HomeView source={source()} identity={null} onNavigate={() => undefined} now={NOW} />);
    await screen.findByText("Budget");
    const selected = () => screen.getByRole("tab", { selected: true }).textContent;
    screen.getByRole("tab", { name: "Recent" }).focus();
    await userEvent.keyboard("{ArrowRight}");
    expect(selected()).toBe("Starred");
    expect(document.activeElement?.textContent).toBe("Starred");
    await userEvent.keyboard("{End}");
    expect(selected()).toBe("Unread");
    await userEvent.keyboard("{ArrowRight}");
    expect(selected()).toBe("Recent");
    await userEvent.keyboard("{ArrowLeft}{Home}");
    expect(selected()).toBe("Recent");
  });

  it("shows 0 documents when the documents cannot be read, with the mail figures", async () => {
    render(
      <HomeView
        source={source({ listDocs: vi.fn(async () => Promise.reject(new Error("listDocs 500"))) })}
        identity={null}
        onNavigate={() => undefined}
        now={NOW}
      />,
    );
    await screen.findByText("Budget");
    expect(figure("Documents").textContent).toContain("0");
    expect(figure("Unread emails").textContent).toContain("3");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good morning");
  });

  it("uses the first mailbox without an inbox, and shows 0 when the mailboxes fail", async () => {
    const src = source({
      mailboxes: vi.fn(async () => [box("first", null, 5), box("x", "sent", 9)]),
    });
    const { unmount } = render(
      <HomeView source={src} identity={null} onNavigate={() => undefined} now={NOW} />,
    );
    await screen.findByText("Budget");
    expect(src.emailHeaders).toHaveBeenCalledWith("first", 8);
    expect(figure("Unread emails").textContent).toContain("5");
    unmount();

    const failing = source({ mailboxes: vi.fn(async () => Promise.reject(new Error("x"))) });
    render(<HomeView source={failing} identity={null} onNavigate={() => undefined} now={NOW} />);
    await screen.findByText("Nothing here yet.");
    expect(figure("Unread emails").textContent).toContain("0");
    expect(failing.emailHeaders).not.toHaveBeenCalled();
  });

  it("lists today's events and opens the agenda on the day; says coming soon when unreadable", async () => {
    const go = vi.fn();
    const events = vi.fn(async () => [
      {
        id: "e1",
        summary: "Stand-up",
        startsAt: new Date(2026, 11, 18, 9, 30).toISOString(),
        endsAt: new Date(2026, 11, 18, 10, 0).toISOString(),
        allDay: false,
      },
      {
        id: "e2",
        summary: "Review",
        startsAt: new Date(2026, 11, 21, 14, 0).toISOString(),
        endsAt: new Date(2026, 11, 21, 15, 0).toISOString(),
        allDay: false,
      },
    ]);
    const { unmount } = render(
      <HomeView
        source={source({ calendarEvents: events })}
        identity={null}
        onNavigate={go}
        now={NOW}
      />,
    );
    const standUp = await screen.findByRole("button", { name: /Stand-up/ });
    expect(screen.queryByText("Review")).toBeNull();
    expect(figure("Upcoming events").textContent).toContain("2");
    await userEvent.click(standUp);
    expect(go).toHaveBeenLastCalledWith("/agenda?day=2026-12-18");
    unmount();

    render(
      <HomeView
        source={source({ calendarEvents: vi.fn(async () => Promise.reject(new Error("500"))) })}
        identity={null}
        onNavigate={go}
        now={NOW}
      />,
    );
    await screen.findByText("Your agenda will live here once the calendar lands.");
    expect(figure("Upcoming events").textContent).toContain("Coming soon");
  });

  it("reads the mail again when the change stream reports a change", async () => {
    let report: ChangeCallback | undefined;
    const changes: ChangeSource = {
      subscribeChanges: vi.fn(
        (onChange: ChangeCallback, signal?: AbortSignal) =>
          new Promise<void>((resolve) => {
            report = onChange;
            signal?.addEventListener("abort", () => resolve());
          }),
      ),
    };
    const mailboxes = vi
      .fn()
      .mockResolvedValueOnce([box("inbox", "inbox", 3)])
      .mockResolvedValue([box("inbox", "inbox", 4)]);
    const headers = vi
      .fn()
      .mockResolvedValueOnce([row("a", "Budget")])
      .mockResolvedValue([row("n", "Fresh news"), row("a", "Budget")]);
    const src = source({ mailboxes, emailHeaders: headers });
    render(
      <HomeView
        source={src}
        changes={changes}
        identity={null}
        onNavigate={() => undefined}
        now={NOW}
      />,
    );
    await screen.findByText("Budget");
    expect(figure("Unread emails").textContent).toContain("3");
    act(() => report?.(["acc"], false, ["Email", "Mailbox"]));
    await screen.findByText("Fresh news", {}, { timeout: HOME_CHANGE_FOLD_MS + 20_000 });
    expect(figure("Unread emails").textContent).toContain("4");
    expect(src.listDocs).toHaveBeenCalledTimes(1);
    expect(src.calendarEvents).toHaveBeenCalledTimes(1);
  });

  it("drops answers that arrive after the screen was left", async () => {
    let answer: (boxes: Mailbox[]) => void = () => undefined;
    const src = source({
      mailboxes: vi.fn(() => new Promise<Mailbox[]>((resolve) => (answer = resolve))),
    });
    const errors = vi.spyOn(console, "error");
    const { unmount } = render(
      <HomeView source={src} identity={null} onNavigate={() => undefined} now={NOW} />,
    );
    unmount();
    await act(async () => answer([box("inbox", "inbox", 1)]));
    expect(src.emailHeaders).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
  });
});
