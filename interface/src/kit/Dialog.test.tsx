import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { Segmented } from "./Segmented";

afterEach(cleanup);

describe("Dialog", () => {
  it("is drawn at the document's root, not inside the landmark that opened it", () => {
    render(
      <nav aria-label="Rail">
        <Dialog label="Settings" className="box" onClose={() => {}}>
          <p>Body</p>
        </Dialog>
      </nav>,
    );
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog.closest("nav")).toBeNull();
    expect(dialog.parentElement?.parentElement).toBe(document.body);
    expect(dialog.getAttribute("aria-modal")).toBe("true");
  });

  it("takes focus when it opens, closes on Escape and gives focus back to its opener", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          {open && (
            <Dialog label="Contacts" className="box" onClose={() => setOpen(false)}>
              <input aria-label="Search" />
            </Dialog>
          )}
        </>
      );
    }
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Open" });
    await userEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Contacts" });
    expect(document.activeElement).toBe(dialog);
    await userEvent.click(screen.getByRole("textbox", { name: "Search" }));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a press beside the box but not inside it, and can be a form", async () => {
    const onClose = vi.fn();
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    render(
      <Dialog label="Event" className="box" onClose={onClose} onSubmit={onSubmit}>
        <button type="submit">Save</button>
      </Dialog>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(document.querySelector(".kit-dialog-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("Segmented", () => {
  it("reports the chosen option as pressed and only a change of choice", async () => {
    const onChange = vi.fn();
    const { rerender } = render(
      <Segmented
        label="View"
        value="month"
        options={[
          { value: "month", label: "Month" },
          { value: "week", label: "Week" },
        ]}
        onChange={onChange}
      />,
    );
    const group = screen.getByRole("group", { name: "View" });
    const month = screen.getByRole("button", { name: "Month" });
    const week = screen.getByRole("button", { name: "Week" });
    expect(group.contains(month)).toBe(true);
    expect(month.getAttribute("aria-pressed")).toBe("true");
    expect(week.getAttribute("aria-pressed")).toBe("false");
    await userEvent.click(month);
    expect(onChange).not.toHaveBeenCalled();
    await userEvent.click(week);
    expect(onChange).toHaveBeenCalledWith("week");
    rerender(
      <Segmented
        label="View"
        value={null}
        options={[
          { value: "month", label: "Month" },
          { value: "week", label: "Week" },
        ]}
        onChange={onChange}
      />,
    );
    expect(screen.queryAllByRole("button", { pressed: true })).toHaveLength(0);
  });
});
