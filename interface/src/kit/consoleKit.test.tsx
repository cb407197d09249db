// The console's shared pieces: the dialog pattern, value chips and the switch.
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Button } from "./Button";
import { ConsoleDialog } from "./ConsoleDialog";
import { Switch } from "./Switch";
import { ValueChips } from "./ValueChips";

afterEach(cleanup);

describe("ConsoleDialog", () => {
  test("names itself by its title, keeps the footer order and shows errors as alerts", () => {
    render(
      <ConsoleDialog
        title="Add user"
        onClose={() => {}}
        error={{ text: "Refused.", detail: "Because." }}
        start={<Button variant="danger">Delete</Button>}
        onCancel={() => {}}
        primary={<Button>Save</Button>}
      >
        <p>body</p>
      </ConsoleDialog>,
    );
    const dialog = screen.getByRole("dialog", { name: "Add user" });
    const footer = dialog.querySelector("footer")!;
    expect(
      within(footer)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Delete", "Cancel", "Save"]);
    expect(within(dialog).getByRole("alert").textContent).toBe("Refused.Because.");
  });

  test("closes on a backdrop press, the × and Escape, not on a press inside", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <ConsoleDialog title="T" onClose={onClose} primary={<Button>OK</Button>}>
        <p>inside</p>
      </ConsoleDialog>,
    );
    await user.click(screen.getByText("inside"));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole("dialog").parentElement!);
    await user.click(screen.getByRole("button", { name: "Close" }));
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

function TypedChips({ onAdd }: { onAdd: (value: string) => void }) {
  const [value, setValue] = useState("");
  return (
    <ValueChips
      chips={[{ key: "a", label: "a@kiv.test" }]}
      onRemove={() => {}}
      typing={{
        value,
        onChange: setValue,
        onAdd: () => onAdd(value),
        placeholder: "alias",
        label: "Aliases",
      }}
    />
  );
}

describe("ValueChips", () => {
  test("Enter, a comma and Add each add the typed value; the comma is not typed", async () => {
    const user = userEvent.setup();
    const onAdd = vi.fn();
    render(<TypedChips onAdd={onAdd} />);
    const field = screen.getByRole("textbox", { name: "Aliases" });
    await user.type(field, "x@kiv.test,");
    await user.keyboard("{Enter}");
    await user.click(screen.getByRole("button", { name: "Add" }));
    expect(onAdd.mock.calls).toEqual([["x@kiv.test"], ["x@kiv.test"], ["x@kiv.test"]]);
    expect((field as HTMLInputElement).value).toBe("x@kiv.test");
    expect(screen.getByRole("button", { name: "Remove a@kiv.test" })).toBeTruthy();
  });
});

describe("Switch", () => {
  test("is a named checkbox with the switch role", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Switch checked={false} label="Tenant admin" onChange={onChange} />);
    await user.click(screen.getByRole("switch", { name: "Tenant admin" }));
    expect(onChange).toHaveBeenCalledWith(true);
  });
});
