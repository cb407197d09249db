import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DueBadge } from "./DueBadge";
import { DueDateChip } from "./DueDateChip";
import { SnoozePicker } from "./SnoozePicker";
import { dueInDays } from "./timeRules";

afterEach(cleanup);

// Local times, so that the test holds in any zone the machine runs in.
const wednesday = () => new Date(2026, 2, 11, 14, 20);

describe("SnoozePicker", () => {
  it("offers the four moments and hands on the chosen one", async () => {
    const onPick = vi.fn();
    render(<SnoozePicker onPick={onPick} now={wednesday} />);
    const button = screen.getByRole("button", { name: "Snooze" });
    await userEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("Snooze until…")).toBeTruthy();
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Later today5:00 PM",
      "Tomorrow8:00 AM",
      "This weekendSat 8:00 AM",
      "Next weekMon 8:00 AM",
    ]);
    await userEvent.click(screen.getByRole("menuitem", { name: /This weekend/ }));
    expect(onPick).toHaveBeenCalledExactlyOnceWith(new Date(2026, 2, 14, 8).getTime() / 1000);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on Escape and on a press outside without a choice", async () => {
    const onPick = vi.fn();
    render(<SnoozePicker onPick={onPick} now={wednesday} />);
    await userEvent.click(screen.getByRole("button", { name: "Snooze" }));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Snooze" }));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onPick).not.toHaveBeenCalled();
  });
});

describe("DueDateChip", () => {
  it("without a date offers dates but no clearing", async () => {
    const onSet = vi.fn();
    render(<DueDateChip due={null} onSet={onSet} now={wednesday} />);
    await userEvent.click(screen.getByRole("button", { name: "Add due date" }));
    expect(screen.queryByRole("menuitem", { name: "Clear due date" })).toBeNull();
    await userEvent.click(screen.getByRole("menuitem", { name: "Next week" }));
    expect(onSet).toHaveBeenCalledExactlyOnceWith(dueInDays(wednesday(), 7));
  });

  it("reads Due today, Overdue, and clears to none", async () => {
    const onSet = vi.fn();
    const today = new Date(dueInDays(wednesday(), 0) * 1000).toISOString();
    const { rerender } = render(<DueDateChip due={today} onSet={onSet} now={wednesday} />);
    expect(screen.getByRole("button", { name: "Due today" })).toBeTruthy();
    const yesterday = new Date(dueInDays(wednesday(), -1) * 1000).toISOString();
    rerender(<DueDateChip due={yesterday} onSet={onSet} now={wednesday} />);
    await userEvent.click(screen.getByRole("button", { name: "Overdue — was due Mar 10" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Clear due date" }));
    expect(onSet).toHaveBeenCalledExactlyOnceWith(null);
  });

  it("a picked date counts; an emptied field makes no choice", async () => {
    const onSet = vi.fn();
    render(<DueDateChip due={null} onSet={onSet} now={wednesday} />);
    await userEvent.click(screen.getByRole("button", { name: "Add due date" }));
    const field = screen.getByLabelText("Pick a date…");
    fireEvent.change(field, { target: { value: "" } });
    expect(onSet).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "2026-04-02" } });
    expect(onSet).toHaveBeenCalledExactlyOnceWith(new Date(2026, 3, 2, 23, 59).getTime() / 1000);
  });
});

describe("DueBadge", () => {
  it("draws nothing without a date, and marks an overdue one", () => {
    const { container, rerender } = render(<DueBadge email={{}} now={wednesday()} />);
    expect(container.textContent).toBe("");
    rerender(
      <DueBadge
        email={{ "kiv:flagDue": new Date(2026, 2, 20, 12).toISOString() }}
        now={wednesday()}
      />,
    );
    expect(container.textContent).toBe("Mar 20");
    expect(container.querySelector("[data-overdue]")).toBeNull();
    rerender(
      <DueBadge
        email={{ "kiv:flagDue": new Date(2026, 2, 1, 12).toISOString() }}
        now={wednesday()}
      />,
    );
    expect(container.querySelector("[data-overdue]")).not.toBeNull();
  });
});
