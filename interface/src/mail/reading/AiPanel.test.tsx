// The reading pane's AI part: when it asks for a summary and suggestions, what it shows, that
// failures and late answers show nothing, and that a suggestion is handed on.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FullEmail } from "../../api/messages";
import { setLanguage } from "../../i18n/locale-store";
import "../../i18n/testing/loadAllLanguages";
import { AiPanel } from "./AiPanel";
import { threadPlainText } from "./plainText";
import type { ThreadAiClient } from "./useThreadAi";

afterEach(() => {
  cleanup();
  setLanguage("en");
});

function message(id: string, body: string, from = "ann@other.test"): FullEmail {
  return {
    id,
    threadId: "t1",
    blobId: `blob-${id}`,
    mailboxIds: { inbox: true },
    keywords: {},
    from: [{ name: "Ann", email: from }],
    to: [{ name: null, email: "me@here.test" }],
    cc: null,
    bcc: null,
    subject: "Plan",
    receivedAt: "2024-09-01T09:00:00Z",
    size: 1000,
    preview: "",
    hasAttachment: false,
    messageId: null,
    references: null,
    textBody: [{ partId: "1", blobId: "b", name: "", type: "text/plain", size: 10, cid: null }],
    htmlBody: [],
    bodyValues: { "1": { value: body } },
    attachments: [],
  } as FullEmail;
}

/** A message whose thread text is exactly `length` characters ("Ann:\n" + body). */
const ofLength = (length: number, from?: string) => [message("m1", "x".repeat(length - 5), from)];

function client(overrides: Partial<ThreadAiClient> = {}) {
  return {
    aiEnabled: vi.fn(async () => true),
    summarizeThread: vi.fn(async () => "  The plan moves to Thursday.  "),
    smartReplies: vi.fn(async () => ["Sounds good", " ", "Thursday works", "Can we talk?"]),
    ...overrides,
  };
}

describe("AI panel", () => {
  it("summarises from 600 characters on and shows the suggestions", async () => {
    expect(threadPlainText(ofLength(600))).toHaveLength(600);
    const c = client();
    const onSmartReply = vi.fn();
    render(
      <AiPanel client={c} messages={ofLength(600)} me="me@here.test" onSmartReply={onSmartReply} />,
    );
    expect(await screen.findByText("The plan moves to Thursday.")).toBeTruthy();
    expect(screen.getByRole("region", { name: "kiv summary" })).toBeTruthy();
    const group = screen.getByRole("group", { name: "Suggested replies" });
    const buttons = group.querySelectorAll("button");
    expect([...buttons].map((b) => b.textContent)).toEqual([
      "Sounds good",
      "Thursday works",
      "Can we talk?",
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Thursday works" }));
    expect(onSmartReply).toHaveBeenCalledWith("Thursday works");
  });

  it("asks for no summary below 600 characters and no suggestions for the user's own message", async () => {
    const c = client();
    render(
      <AiPanel
        client={c}
        messages={ofLength(599, "ME@here.test")}
        me="me@here.test"
        onSmartReply={() => {}}
      />,
    );
    await waitFor(() => expect(c.aiEnabled).toHaveBeenCalled());
    await act(async () => {});
    expect(c.summarizeThread).not.toHaveBeenCalled();
    expect(c.smartReplies).not.toHaveBeenCalled();
    expect(screen.queryByRole("region")).toBeNull();
  });

  it("shows nothing without AI, and nothing when the AI fails", async () => {
    const off = client({ aiEnabled: vi.fn(async () => false) });
    const { unmount } = render(
      <AiPanel client={off} messages={ofLength(900)} me={null} onSmartReply={() => {}} />,
    );
    await act(async () => {});
    expect(off.summarizeThread).not.toHaveBeenCalled();
    unmount();
    const failing = client({
      summarizeThread: vi.fn(async () => Promise.reject(new Error("summarize 502"))),
      smartReplies: vi.fn(async () => Promise.reject(new Error("replies 502"))),
    });
    render(<AiPanel client={failing} messages={ofLength(900)} me={null} onSmartReply={() => {}} />);
    await waitFor(() => expect(failing.summarizeThread).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.queryByRole("region")).toBeNull();
    expect(screen.queryByRole("group")).toBeNull();
  });

  it("drops the answer about a conversation the user has left", async () => {
    let answer: (text: string) => void = () => {};
    const c = client({
      summarizeThread: vi.fn(() => new Promise<string>((resolve) => (answer = resolve))),
      smartReplies: vi.fn(async () => []),
    });
    const { rerender } = render(
      <AiPanel client={c} messages={ofLength(900)} me={null} onSmartReply={() => {}} />,
    );
    expect(await screen.findByText("Summarizing this conversation…")).toBeTruthy();
    const first = answer;
    rerender(
      <AiPanel client={c} messages={[message("m9", "short")]} me={null} onSmartReply={() => {}} />,
    );
    await act(async () => first("About the old conversation."));
    expect(screen.queryByText("About the old conversation.")).toBeNull();
    expect(screen.queryByRole("region")).toBeNull();
  });

  it("speaks French", async () => {
    setLanguage("fr");
    render(
      <AiPanel client={client()} messages={ofLength(700)} me={null} onSmartReply={() => {}} />,
    );
    expect(await screen.findByRole("group", { name: "Réponses suggérées" })).toBeTruthy();
    expect(screen.queryByText("Suggested replies")).toBeNull();
  });
});
