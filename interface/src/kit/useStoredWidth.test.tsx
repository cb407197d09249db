import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ResizeHandle } from "./ResizeHandle";
import { useStoredWidth } from "./useStoredWidth";

const KEY = "kiv.mail.listWidth";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("useStoredWidth", () => {
  it.each([
    ["nothing stored", null, 372],
    ["a stored width", "400", 400],
    ["a non-numeric text", "wide", 372],
    ["a width beyond the maximum", "9000", 600],
    ["a width below the minimum", "10", 280],
    ["a width with trailing text", "333px", 333],
  ])("starts from %s", (_, stored, width) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const { result } = renderHook(() => useStoredWidth(KEY, 372, 280, 600));
    expect(result.current.width).toBe(width);
  });

  it("clamps the default itself", () => {
    const { result } = renderHook(() => useStoredWidth(KEY, 900, 280, 600));
    expect(result.current.width).toBe(600);
  });

  it("moves within the bounds without storing until commit", () => {
    const { result } = renderHook(() => useStoredWidth(KEY, 372, 280, 600));
    act(() => result.current.applyDelta(50));
    act(() => result.current.applyDelta(1000));
    expect(result.current.width).toBe(600);
    expect(localStorage.getItem(KEY)).toBeNull();

    act(() => result.current.applyDelta(-30));
    act(() => result.current.commit());
    expect(localStorage.getItem(KEY)).toBe("570");
  });

  it("reset goes back to the default and stores it", () => {
    localStorage.setItem(KEY, "500");
    const { result } = renderHook(() => useStoredWidth(KEY, 372, 280, 600));
    act(() => result.current.reset());
    expect(result.current.width).toBe(372);
    expect(localStorage.getItem(KEY)).toBe("372");
  });

  it("keeps working when the store fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { result } = renderHook(() => useStoredWidth(KEY, 372, 280, 600));
    act(() => result.current.applyDelta(8));
    act(() => result.current.commit());
    expect(result.current.width).toBe(380);
  });
});

function Pane() {
  const { width, applyDelta, commit, reset } = useStoredWidth(KEY, 372, 280, 600);
  return (
    <div>
      <output>{width}</output>
      <ResizeHandle
        label="Resize the message list"
        onResize={applyDelta}
        onCommit={commit}
        onReset={reset}
      />
    </div>
  );
}

describe("ResizeHandle with a stored width", () => {
  const handle = () => screen.getByRole("separator", { name: "Resize the message list" });
  const width = () => screen.getByRole("status").textContent;

  it("is a focusable vertical separator", () => {
    render(<Pane />);
    expect(handle().getAttribute("aria-orientation")).toBe("vertical");
    expect(handle().tabIndex).toBe(0);
  });

  it("drags by pointer, storing only when the drag ends", () => {
    render(<Pane />);
    fireEvent.pointerDown(handle(), { clientX: 100, pointerId: 1 });
    expect(document.body.style.cursor).toBe("col-resize");
    expect(document.body.style.userSelect).toBe("none");

    fireEvent.pointerMove(handle(), { clientX: 130, pointerId: 1 });
    fireEvent.pointerMove(handle(), { clientX: 130, pointerId: 1 });
    fireEvent.pointerMove(handle(), { clientX: 120, pointerId: 1 });
    expect(width()).toBe("392");
    expect(localStorage.getItem(KEY)).toBeNull();

    fireEvent.pointerUp(handle(), { clientX: 120, pointerId: 1 });
    expect(localStorage.getItem(KEY)).toBe("392");
    expect(document.body.style.cursor).toBe("");
    expect(document.body.style.userSelect).toBe("");

    fireEvent.pointerMove(handle(), { clientX: 200, pointerId: 1 });
    expect(width()).toBe("392");
  });

  it("steps 16 px with the arrow keys and stores each step", () => {
    render(<Pane />);
    fireEvent.keyDown(handle(), { key: "ArrowLeft" });
    expect(width()).toBe("356");
    expect(localStorage.getItem(KEY)).toBe("356");
    fireEvent.keyDown(handle(), { key: "ArrowRight" });
    fireEvent.keyDown(handle(), { key: "ArrowRight" });
    expect(localStorage.getItem(KEY)).toBe("388");
  });

  it("resets on double click", () => {
    localStorage.setItem(KEY, "500");
    render(<Pane />);
    fireEvent.doubleClick(handle());
    expect(width()).toBe("372");
    expect(localStorage.getItem(KEY)).toBe("372");
  });

  it("gives the page its cursor back when removed during a drag", () => {
    const { unmount } = render(<Pane />);
    fireEvent.pointerDown(handle(), { clientX: 100, pointerId: 1 });
    unmount();
    expect(document.body.style.cursor).toBe("");
    expect(document.body.style.userSelect).toBe("");
  });

  it("calls onResize once per moved pixel run and onCommit on cancel", () => {
    const onResize = vi.fn();
    const onCommit = vi.fn();
    render(<ResizeHandle label="Resize" onResize={onResize} onCommit={onCommit} />);
    const separator = screen.getByRole("separator");
    fireEvent.pointerDown(separator, { clientX: 10, pointerId: 2 });
    fireEvent.pointerMove(separator, { clientX: 5, pointerId: 2 });
    fireEvent.pointerCancel(separator, { pointerId: 2 });
    expect(onResize.mock.calls).toEqual([[-5]]);
    expect(onCommit).toHaveBeenCalledOnce();
  });
});
