import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { IconButton } from "./IconButton";
import type { Icon } from "./Icon";
import "./MenuButton.css";

export interface MenuItem {
  key: string;
  label: string;
  icon?: Icon;
  /** Drawn in the danger colour. */
  danger?: boolean;
  /** Shown but cannot be chosen. */
  disabled?: boolean;
  /** Runs after the menu has closed. */
  onSelect: () => void;
}

export interface MenuButtonProps {
  label: string;
  icon: Icon;
  items: readonly MenuItem[];
  /** Which edge of the button the menu lines up with. */
  align?: "end" | "start";
  className?: string;
}

/**
 * A small icon button that toggles a menu under it. A pointer press outside the button and
 * its menu, or Escape, closes the menu; up and down arrows move between the items.
 */
export function MenuButton({ label, icon, items, align = "end", className }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLUListElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  useEffect(() => {
    if (open) enabledItems(menuRef.current)[0]?.focus();
  }, [open]);

  const choose = (item: MenuItem) => {
    if (item.disabled) return;
    // The menu is gone from the page before the action runs (it may ask a modal question).
    flushSync(() => setOpen(false));
    item.onSelect();
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const buttons = enabledItems(menuRef.current);
    if (buttons.length === 0) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (event.key === "ArrowDown") next = (at + 1) % buttons.length;
    else if (event.key === "ArrowUp") next = at <= 0 ? buttons.length - 1 : at - 1;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = buttons.length - 1;
    if (next === null) return;
    event.preventDefault();
    buttons[next].focus();
  };

  return (
    <div ref={rootRef} className={["kit-menu-button", className ?? ""].filter(Boolean).join(" ")}>
      <IconButton
        ref={buttonRef}
        label={label}
        icon={icon}
        size="sm"
        active={open}
        aria-pressed={undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
      />
      {open && (
        <ul
          ref={menuRef}
          id={menuId}
          role="menu"
          aria-label={label}
          className={`kit-menu kit-menu--${align}`}
          onKeyDown={onMenuKeyDown}
        >
          {items.map((item) => {
            const ItemIcon = item.icon;
            return (
              <li key={item.key} role="none">
                <button
                  type="button"
                  role="menuitem"
                  tabIndex={-1}
                  disabled={item.disabled}
                  className={
                    item.danger ? "kit-menu__item kit-menu__item--danger" : "kit-menu__item"
                  }
                  onClick={() => choose(item)}
                >
                  {ItemIcon && <ItemIcon size={16} aria-hidden />}
                  {item.label}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

function enabledItems(menu: HTMLElement | null): HTMLButtonElement[] {
  if (!menu) return [];
  return [...menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')];
}
