// The agenda screen's failure paths over a calendar that answers as told.
import { act, cleanup, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CalendarEvent } from "../api/calendar";
import type { ChangeCallback } from "../api/changeStream";
import { AgendaScreen, type AgendaCalendar } from "./AgendaPage";

// A loaded machine can take seconds to render; these tests measure behaviour, not speed.
vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 20_000 });
afterEach(cleanup);

const NOW = () => new Date(2024, 4, 15, 10, 0);

const weekly: CalendarEvent = {
  id: "series",
  summary: "Yoga",
  startsAt: new Date(2024, 4, 14, 18).toISOString(),
  endsAt: new Date(2024, 4, 14, 19).toISOString(),
  allDay: false,
  recurrence: "FREQ=WEEKLY",
};

function calendar(overrides: Partial<AgendaCalendar> = {}): AgendaCalendar {
  return {
    calendarEvents: vi.fn(async () => [weekly]),
    getEvent: vi.fn(async () => weekly),
    createEvent: vi.fn(async () => ({})),
    updateEvent: vi.fn(async () => undefined),
    deleteEvent: vi.fn(async () => undefined),
    changeOccurrence: vi.fn(async () => undefined),
    removeOccurrence: vi.fn(async () => undefined),
    ...overrides,
  };
}

describe("AgendaScreen", () => {
  it("says so when the events cannot be loaded, and loads again on request", async () => {
    const failing = vi
      .fn()
      .mockRejectedValueOnce(new Error("calendar 500"))
      .mockResolvedValue([weekly]);
    render(<AgendaScreen calendar={calendar({ calendarEvents: failing })} now={NOW} />);
    await screen.findByText("Couldn't load your calendar.");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByTitle("Yoga");
    expect(screen.queryByText("Couldn't load your calendar.")).toBeNull();
  });

  it("refuses to edit a repeating event whose series cannot be read", async () => {
    const api = calendar({
      getEvent: vi.fn(async () => Promise.reject(new Error("calendar get 500"))),
    });
    render(<AgendaScreen calendar={api} now={NOW} />);
    await userEvent.click(await screen.findByTitle("Yoga"));
    await screen.findByText("Couldn't open this repeating event. Please try again.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(api.updateEvent).not.toHaveBeenCalled();
  });

  it("asks before deleting a series, and a failed delete leaves the editor usable", async () => {
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValue(true);
    const api = calendar({
      deleteEvent: vi.fn(async () => Promise.reject(new Error("calendar delete 500"))),
    });
    render(<AgendaScreen calendar={api} now={NOW} confirm={confirm} />);
    await userEvent.click(await screen.findByTitle("Yoga"));
    const dialog = await screen.findByRole("dialog", { name: "Edit event" });
    expect(dialog.textContent).toContain("Changes apply to every time this event repeats.");
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenLastCalledWith(
      "Delete “Yoga” and every time it repeats? This cannot be undone.",
    );
    expect(api.deleteEvent).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    await screen.findByText("Couldn't delete the event. Please try again.");
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(
        false,
      ),
    );
  });

  it("changes one occurrence unless the whole series is chosen", async () => {
    const occurrence: CalendarEvent = {
      ...weekly,
      startsAt: new Date(2024, 4, 21, 18).toISOString(),
      endsAt: new Date(2024, 4, 21, 19).toISOString(),
      recurrenceId: new Date(2024, 4, 21, 18).toISOString(),
    };
    const confirm = vi.fn().mockReturnValue(true);
    const api = calendar({ calendarEvents: vi.fn(async () => [occurrence]) });
    render(<AgendaScreen calendar={api} now={NOW} confirm={confirm} />);
    await userEvent.click(await screen.findByTitle("Yoga"));
    let dialog = await screen.findByRole("dialog", { name: "Edit event" });
    expect(dialog.textContent).toContain("Changes apply to this time only.");
    expect(screen.queryByText("Repeat")).toBeNull();
    const title = screen.getByRole("textbox", { name: "Add a title" });
    await userEvent.clear(title);
    await userEvent.type(title, "Yoga outdoors");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(api.changeOccurrence).toHaveBeenCalledTimes(1));
    expect(api.changeOccurrence).toHaveBeenCalledWith("series", occurrence.recurrenceId, {
      summary: "Yoga outdoors",
      startsAt: occurrence.startsAt,
      endsAt: occurrence.endsAt,
    });
    expect(api.updateEvent).not.toHaveBeenCalled();

    await userEvent.click(await screen.findByTitle("Yoga"));
    await screen.findByRole("dialog", { name: "Edit event" });
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenLastCalledWith("Delete “Yoga” this time only? The other times stay.");
    await waitFor(() =>
      expect(api.removeOccurrence).toHaveBeenCalledWith("series", occurrence.recurrenceId),
    );
    expect(api.deleteEvent).not.toHaveBeenCalled();

    await userEvent.click(await screen.findByTitle("Yoga"));
    await screen.findByRole("dialog", { name: "Edit event" });
    await userEvent.click(screen.getByRole("button", { name: "All events" }));
    dialog = await screen.findByRole("dialog", { name: "Edit event" });
    await waitFor(() =>
      expect(dialog.ownerDocument.body.textContent).toContain(
        "Changes apply to every time this event repeats.",
      ),
    );
    expect(api.getEvent).toHaveBeenCalledWith("series");
  });

  it("loads again when the change stream reports a calendar change, not for mail", async () => {
    let report: ChangeCallback = () => undefined;
    const api = calendar({
      subscribeChanges: vi.fn((callback: ChangeCallback, signal?: AbortSignal) => {
        report = callback;
        return new Promise<void>((resolve) => signal?.addEventListener("abort", () => resolve()));
      }),
    });
    render(<AgendaScreen calendar={api} now={NOW} />);
    await screen.findByTitle("Yoga");
    await waitFor(() => expect(api.subscribeChanges).toHaveBeenCalled());
    expect(vi.mocked(api.subscribeChanges!).mock.calls[0]![2]).toEqual(["CalendarEvent"]);
    const loads = () => vi.mocked(api.calendarEvents).mock.calls.length;
    const before = loads();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      act(() => report(["u1"], false, ["Email"]));
      act(() => vi.advanceTimersByTime(1000));
      expect(loads()).toBe(before);
      act(() => report(["u1"], false, ["CalendarEvent", "Email"]));
      act(() => report(["u1"], false, ["CalendarEvent"]));
      act(() => vi.advanceTimersByTime(1000));
      expect(loads()).toBe(before + 1);
    } finally {
      vi.useRealTimers();
    }
  });
});
