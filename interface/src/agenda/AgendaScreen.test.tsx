// The agenda screen's failure paths over a calendar that answers as told.
import { cleanup, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CalendarEvent } from "../api/calendar";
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
});
