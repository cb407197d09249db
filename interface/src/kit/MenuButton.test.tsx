import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MoreHorizontal, Trash2 } from "lucide-react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MenuButton, type MenuItem } from "./MenuButton";

afterEach(cleanup);

function setup(overrides: Partial<Record<string, Partial<MenuItem>>> = {}) {
  const calls: string[] = [];
  const item = (key: string, label: string, extra: Partial<MenuItem> = {}): MenuItem => ({
    key,
    label,
    onSelect: () => calls.push(`${key} (menu ${screen.queryByRole("menu") ? "open" : "closed"})`),
    ...extra,
    ...overrides[key],
  });
  const items = [
    item("rename", "Rename"),
    item("archive", "Archive", { disabled: true }),
    item("delete", "Delete folder", { icon: Trash2, danger: true }),
  ];
  render(
    <div>
      <p>Outside</p>
      <MenuButton label="Options for the Inbox folder" icon={MoreHorizontal} items={items} />
    </div>,
  );
  const button = screen.getByRole("button", { name: "Options for the Inbox folder" });
  return { calls, button, user: userEvent.setup() };
}

describe("MenuButton", () => {
  it("toggles its menu and shows as active while open", async () => {
    const { button, user } = setup();
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(button.title).toBe("Options for the Inbox folder");

    await user.click(button);
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(button.className).toContain("kit-icon-button--active");

    await user.click(button);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes the menu before running the chosen item's action", async () => {
    const { calls, button, user } = setup();
    await user.click(button);
    await user.click(screen.getByRole("menuitem", { name: "Rename" }));
    expect(calls).toEqual(["rename (menu closed)"]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("does not run disabled items and marks danger items", async () => {
    const { calls, button, user } = setup();
    await user.click(button);
    const archive = screen.getByRole("menuitem", { name: "Archive" }) as HTMLButtonElement;
    expect(archive.disabled).toBe(true);
    await user.click(archive);
    expect(calls).toEqual([]);
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(screen.getByRole("menuitem", { name: "Delete folder" }).className).toContain("danger");
  });

  it("closes on a pointer press outside, not inside", async () => {
    const { button, user } = setup();
    await user.click(button);
    await user.pointer({ keys: "[MouseLeft]", target: screen.getByRole("menu") });
    expect(screen.getByRole("menu")).toBeTruthy();
    await user.click(screen.getByText("Outside"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on Escape and gives the focus back to the button", async () => {
    const { button, user } = setup();
    await user.click(button);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("moves between enabled items with the arrow keys and chooses with Enter", async () => {
    const onDelete = vi.fn();
    const { button, user } = setup({ delete: { onSelect: onDelete } });
    await user.click(button);
    expect(document.activeElement?.textContent).toBe("Rename");
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement?.textContent).toBe("Delete folder");
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement?.textContent).toBe("Rename");
    await user.keyboard("{ArrowUp}{Enter}");
    expect(onDelete).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
