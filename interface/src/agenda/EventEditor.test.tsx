// The event editor's guest field: an address that cannot be invited is marked and blocks saving.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { en } from "../i18n/en";
import { EventEditor } from "./EventEditor";

afterEach(cleanup);

describe("guests", () => {
  test("a guest that is not an address is named, marked, and keeps Save off until mended", async () => {
    const onSave = vi.fn(async () => undefined);
    render(
      <EventEditor
        texts={en}
        event={null}
        proposedStart={new Date(2026, 2, 4, 9)}
        onSave={onSave}
        onDelete={async () => undefined}
        onClose={() => undefined}
        confirm={() => true}
      />,
    );
    fireEvent.change(screen.getByRole("textbox", { name: "Add a title" }), {
      target: { value: "Review" },
    });
    const guests = screen.getByRole("textbox", { name: /Guests/ });
    fireEvent.change(guests, { target: { value: "ann@example.com, bob.example.com" } });
    // Not judged while typing the first time.
    expect(guests.getAttribute("aria-invalid")).toBe("false");
    fireEvent.blur(guests);
    expect(guests.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText(/Not an e-mail address: bob\.example\.com\./)).toBeDefined();
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await act(async () => {
      fireEvent.submit(save.closest("form") as HTMLFormElement);
    });
    expect(onSave).not.toHaveBeenCalled();

    fireEvent.change(guests, { target: { value: "ann@example.com, bob@example.com" } });
    expect(guests.getAttribute("aria-invalid")).toBe("false");
    expect(save.disabled).toBe(false);
    await act(async () => {
      fireEvent.click(save);
    });
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({ attendees: ["ann@example.com", "bob@example.com"] }),
    );
  });
});
