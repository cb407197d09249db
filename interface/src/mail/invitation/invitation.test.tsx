import { cleanup, configure, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { en } from "../../i18n/en";
import { InvitationCard } from "./InvitationCard";
import { readInvitation } from "./readInvitation";

// A loaded machine can take seconds to render; these tests measure behaviour, not speed.
vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 20_000 });
afterEach(cleanup);

const REQUEST = [
  "BEGIN:VCALENDAR",
  "VERSION:2.0",
  "PRODID:-//test//EN",
  "METHOD:REQUEST",
  "BEGIN:VEVENT",
  "UID:1@example.org",
  "DTSTAMP:20240301T000000Z",
  "DTSTART:20240318T080000Z",
  "DTEND:20240318T090000Z",
  "RRULE:FREQ=WEEKLY",
  "SUMMARY:Stand-up",
  "LOCATION:Room 4",
  "ORGANIZER:mailto:alice@example.org",
  "END:VEVENT",
  "END:VCALENDAR",
].join("\r\n");

describe("invitation card", () => {
  it("reads an invitation and refuses what is not iCalendar", () => {
    const invitation = readInvitation(REQUEST);
    expect(invitation).toMatchObject({
      method: "REQUEST",
      summary: "Stand-up",
      location: "Room 4",
      organizer: "alice@example.org",
      repeats: true,
      allDay: false,
    });
    expect(invitation?.start.toISOString()).toBe("2024-03-18T08:00:00.000Z");
    expect(readInvitation("hello")).toBeNull();
    expect(readInvitation("BEGIN:VCALENDAR\r\nEND:VCALENDAR")).toBeNull();
  });

  it("answers an invitation once and offers a calendar file to add", async () => {
    const onAnswer = vi.fn(async () => undefined);
    const onAdd = vi.fn(async () => undefined);
    const { rerender } = render(
      <InvitationCard
        invitation={readInvitation(REQUEST)!}
        texts={en}
        locale="en"
        onAnswer={onAnswer}
        onAdd={onAdd}
      />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Accept" }));
    expect(onAnswer).toHaveBeenCalledWith("accept");
    await screen.findByText("Accepted. It's in your agenda.");
    expect(screen.queryByRole("button", { name: "Decline" })).toBeNull();

    const file = readInvitation(REQUEST.replace("METHOD:REQUEST\r\n", ""))!;
    rerender(
      <InvitationCard
        key="file"
        invitation={file}
        texts={en}
        locale="en"
        onAnswer={onAnswer}
        onAdd={onAdd}
      />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Add to calendar" }));
    expect(onAdd).toHaveBeenCalled();
  });
});
