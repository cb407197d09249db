// "Improve": the rewritten text replaces the body, one undo brings the user's own body back, an
// empty draft asks nothing, and a failure keeps the draft and says so.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useImprove } from "./useImprove";

afterEach(cleanup);

function setup(body: string, improveDraft = vi.fn(async () => "Hello <Bob>,\nThursday works.")) {
  const client = { aiEnabled: vi.fn(async () => true), improveDraft };
  const onBody = vi.fn();
  const onError = vi.fn();
  const hook = renderHook(({ html }) => useImprove(client, "<p>start</p>", html, onBody, onError), {
    initialProps: { html: body },
  });
  return { hook, client, onBody, onError };
}

describe("useImprove", () => {
  it("replaces the body with the escaped rewrite, and one undo brings the own body back", async () => {
    const own = '<p>hi bob <b>thursday</b> ok</p><div class="sig">Alice</div>';
    const { hook, client, onBody } = setup(own);
    await act(async () => {});
    expect(hook.result.current.available).toBe(true);
    await act(async () => hook.result.current.improve());
    expect(client.improveDraft).toHaveBeenCalledWith(expect.stringContaining("hi bob thursday ok"));
    const rewritten = "Hello &lt;Bob&gt;,<br>Thursday works.";
    expect(hook.result.current.editorHtml).toBe(rewritten);
    expect(onBody).toHaveBeenLastCalledWith(rewritten);
    const key = hook.result.current.editorKey;
    expect(hook.result.current.canUndo).toBe(true);
    act(() => hook.result.current.undo());
    expect(hook.result.current.editorHtml).toBe(own);
    expect(hook.result.current.editorKey).toBe(key + 1);
    expect(onBody).toHaveBeenLastCalledWith(own);
    expect(hook.result.current.canUndo).toBe(false);
  });

  it("asks nothing for an empty draft", async () => {
    const { hook, client } = setup("<p> </p><br>");
    await act(async () => hook.result.current.improve());
    expect(client.improveDraft).not.toHaveBeenCalled();
  });

  it("keeps the draft and reports a failure", async () => {
    const { hook, onBody, onError } = setup(
      "<p>draft</p>",
      vi.fn(async () => Promise.reject(new Error("improve 502"))),
    );
    await act(async () => hook.result.current.improve());
    expect(onError).toHaveBeenLastCalledWith(true);
    expect(onBody).not.toHaveBeenCalled();
    expect(hook.result.current.busy).toBe(false);
    expect(hook.result.current.canUndo).toBe(false);
  });
});
