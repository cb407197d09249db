// The Categorize menu of the reading pane: every category as a check item; several can be
// toggled in a row, so a choice leaves the menu open.
import { Check, Tags } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import type { Category } from "../api/categories";
import { useTexts } from "../../i18n/locale-store";
import { IconButton } from "../../kit/IconButton";

export interface CategoryMenuProps {
  categories: readonly Category[];
  /** The ids of the categories the conversation carries. */
  checked: ReadonlySet<string>;
  onToggle: (categoryId: string, on: boolean) => void;
}

export function CategoryMenu({ categories, checked, onToggle }: CategoryMenuProps) {
  const t = useTexts();
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuId = useId();
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);
  return (
    <div ref={rootRef} className="kit-menu-button">
      <IconButton
        label={t.categorize}
        icon={Tags}
        size="sm"
        active={open}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
      />
      {open && (
        <ul id={menuId} role="menu" aria-label={t.categorize} className="kit-menu kit-menu--end">
          {categories.length === 0 && (
            <li className="mail-category-menu__hint">{t.categoryNoneHint}</li>
          )}
          {categories.map((category) => {
            const on = checked.has(category.id);
            return (
              <li key={category.id} role="none">
                <button
                  type="button"
                  role="menuitemcheckbox"
                  aria-checked={on}
                  className="kit-menu__item"
                  onClick={() => onToggle(category.id, !on)}
                >
                  <span
                    className="mail-category-menu__dot"
                    style={{ background: category.color ?? "#9a948c" }}
                    aria-hidden
                  />
                  {category.name}
                  {on && <Check size={14} aria-hidden className="mail-category-menu__check" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
