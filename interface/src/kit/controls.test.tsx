import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Plus } from "lucide-react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { IconButton } from "./IconButton";
import { isNarrow, useIsNarrow } from "./isNarrow";
import { Spinner } from "./Spinner";

afterEach(cleanup);

describe("IconButton", () => {
  it("uses its label as accessible name and tooltip and reports its pressed state", () => {
    render(<IconButton label="New" icon={Plus} active />);
    const button = screen.getByRole("button", { name: "New" });
    expect(button.title).toBe("New");
    expect(button.getAttribute("aria-pressed")).toBe("true");
    expect(button.getAttribute("type")).toBe("button");
  });

  it.each([
    ["md", "default", "kit-icon-button--md", "20"],
    ["sm", "default", "kit-icon-button--sm", "18"],
    ["sm", "rail", "kit-icon-button--rail", "20"],
  ] as const)("size %s, tone %s", (size, tone, className, iconSize) => {
    render(<IconButton label="Add" icon={Plus} size={size} tone={tone} />);
    const button = screen.getByRole("button", { name: "Add" });
    expect(button.className).toContain(className);
    expect(button.querySelector("svg")?.getAttribute("width")).toBe(iconSize);
  });
});

describe("Button", () => {
  it("is a plain button by default and can submit a form", async () => {
    const onSubmit = vi.fn((event: SubmitEvent) => event.preventDefault());
    render(
      <form onSubmit={(event) => onSubmit(event.nativeEvent as SubmitEvent)}>
        <Button>Plain</Button>
        <Button type="submit" variant="danger" size="sm" block>
          Go
        </Button>
      </form>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Plain" }));
    expect(onSubmit).not.toHaveBeenCalled();
    const go = screen.getByRole("button", { name: "Go" });
    expect(go.className).toContain("kit-button--danger");
    expect(go.className).toContain("kit-button--block");
    await user.click(go);
    expect(onSubmit).toHaveBeenCalledOnce();
  });
});

describe("Spinner", () => {
  it("is announced as a status with its label", () => {
    render(<Spinner size={28} label="Loading your mail…" />);
    const status = screen.getByRole("status", { name: "Loading your mail…" });
    expect(status.style.width).toBe("28px");
  });

  it("defaults to 20 px and the label Loading", () => {
    render(<Spinner />);
    expect(screen.getByRole("status", { name: "Loading" }).style.width).toBe("20px");
  });
});

describe("isNarrow", () => {
  function resize(width: number) {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    window.dispatchEvent(new Event("resize"));
  }

  it("is true up to 768 px and follows changes live", () => {
    resize(1024);
    const { result } = renderHook(() => useIsNarrow());
    expect(result.current).toBe(false);

    act(() => resize(768));
    expect(result.current).toBe(true);
    expect(isNarrow()).toBe(true);

    act(() => resize(769));
    expect(result.current).toBe(false);
  });
});
