// The mail page against a real workspace server with demo data: its folders, its conversation
// rows, opening a conversation, and the 400 ms fold of change reports under a fake clock.
import type { ReactNode } from "react";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { demoAccount } from "../../e2e/support/demo";
import { startServer, type RunningServer } from "../../test-support/server";
import type { ChangeCallback } from "../api/changeStream";
import { JmapEngine } from "../api/core";
import { WorkspaceProvider } from "../api/WorkspaceProvider";
import { setLanguage } from "../i18n/locale-store";
import { AuthProvider, useAuth } from "../session/AuthProvider";
import { RefreshTokenStore } from "../session/refreshTokenStore";
import { MemorySlot } from "../session/secretSlots";
import { SessionCore } from "../session/sessionCore";
import MailPage, { CHANGE_FOLD_MS } from "./MailPage";
import { MailData } from "./state/mailData";

let server: RunningServer;
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  // The page has no layout here: give the list's scrolling area a height so rows are drawn.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.testid === "mail-list-scroll" ? 640 : 0;
    },
  });
}, 60_000);
afterAll(async () => {
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, "clientHeight", clientHeight);
  await server?.stop();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
  act(() => setLanguage("en"));
});

/** The screen behind the route guard: shown once the session is signed in. */
function SignedIn({ children }: { children: ReactNode }) {
  return useAuth().status === "authenticated" ? children : null;
}

async function renderMail() {
  const account = demoAccount(server.dataDir, { secondFactor: false });
  const session = new SessionCore({
    baseUrl: server.baseUrl,
    fetch: (url, init) => fetch(url, init),
    store: new RefreshTokenStore(new MemorySlot(), new MemorySlot()),
  });
  await session.signIn(account.email, account.password);
  render(
    <AuthProvider session={session}>
      <WorkspaceProvider>
        <SignedIn>
          <MailPage />
        </SignedIn>
      </WorkspaceProvider>
    </AuthProvider>,
  );
  const list = await screen.findByTestId("mail-list-scroll", {}, { timeout: 15_000 });
  await within(list).findAllByText("Lunch on Friday?", {}, { timeout: 10_000 });
  return { list };
}

const rowOf = (list: HTMLElement, subject: string) =>
  within(list)
    .getAllByText(subject)
    .map((node) => node.closest(".mail-row") as HTMLElement)[0];

// Each case signs in and loads the page from a real server.
describe("mail page", { timeout: 30_000 }, () => {
  test("opens the Inbox with one row per conversation, counting only its messages in the folder", async () => {
    const { list } = await renderMail();
    const folders = screen.getByRole("navigation", { name: "Folders" });
    expect(within(folders).getAllByText("Inbox")[0].closest("[aria-current]")).toBeTruthy();
    // Two answers of the conversation are in the Inbox; the reply from Sent is not counted.
    const conversation = rowOf(list, "Re: Quarterly report draft");
    expect(conversation.querySelector(".mail-row__sender")?.textContent).toMatch(/\(2\)$/);
    expect(within(list).queryAllByText("Quarterly report draft")).toHaveLength(0);
  });

  test("one row per message in the flat mode, and opening a row shows it read in one request", async () => {
    localStorage.setItem("kiv.mail.flat", "1");
    const send = vi.spyOn(JmapEngine.prototype, "request");
    const { list } = await renderMail();
    expect(within(list).getAllByText(/Quarterly report draft/)).toHaveLength(2);
    const row = rowOf(list, "Lunch on Friday?");
    const before = send.mock.calls.length;
    await userEvent.click(row.querySelector(".mail-row__open") as HTMLElement);
    await screen.findByRole("region", { name: "Lunch on Friday?" });
    await waitFor(() =>
      expect(rowOf(list, "Lunch on Friday?").className).not.toContain("mail-row--unread"),
    );
    // Live refreshes after the server's change report (they start with the folders) aside.
    const actions = send.mock.calls
      .slice(before)
      .filter(([calls]) => calls[0][0] !== "Mailbox/get");
    expect(actions.map(([calls]) => calls.map(([name]) => name))).toEqual([
      ["Email/set", "Thread/get", "Email/get"],
    ]);
  });

  test("ten change reports 300 ms apart make one refresh, 400 ms after the last; other accounts none", async () => {
    let report: ChangeCallback = () => undefined;
    vi.spyOn(JmapEngine.prototype, "subscribeChanges").mockImplementation((callback, signal) => {
      report = callback;
      return new Promise((resolve) => signal?.addEventListener("abort", () => resolve()));
    });
    const refresh = vi
      .spyOn(MailData.prototype, "refresh")
      .mockImplementation(() => Promise.resolve({ created: [] }));
    const ownIds: string[] = [];
    const ownAccountId = JmapEngine.prototype.ownAccountId;
    vi.spyOn(JmapEngine.prototype, "ownAccountId").mockImplementation(async function (
      this: JmapEngine,
    ) {
      const id = await ownAccountId.call(this);
      ownIds.push(id);
      return id;
    });
    await renderMail();
    const ownAccount = ownIds[0];
    const account = (ids: string[]) => act(() => report(ids, false));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    for (let i = 0; i < 10; i++) {
      account([ownAccount]);
      act(() => vi.advanceTimersByTime(300));
    }
    expect(refresh).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(CHANGE_FOLD_MS - 300 - 1));
    expect(refresh).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(refresh.mock.calls[0][0]).toBe(ownAccount);

    account(["someone-else"]);
    act(() => vi.advanceTimersByTime(CHANGE_FOLD_MS * 3));
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});
