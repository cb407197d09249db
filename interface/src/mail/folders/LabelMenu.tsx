import { useEffect, useRef, type ReactNode } from "react";
import { useTexts } from "../../i18n/locale-store";
import { LABEL_PALETTE, menuLeft } from "./folderOrder";

/** Width of a folder or category menu in px. */
export const LABEL_MENU_WIDTH = 178;

export interface LabelMenuProps {
  x: number;
  y: number;
  /** Accessible name of the menu. */
  label: string;
  /** Items above the colour choice. */
  before: ReactNode;
  /** Items after it (the delete item). */
  after: ReactNode;
  onColor: (color: string | null) => void;
  onClose: () => void;
}

/**
 * The floating menu of a folder or a category, over a transparent layer that closes it on a
 * click or a right-click beside it.
 */
export function LabelMenu({ x, y, label, before, after, onColor, onClose }: LabelMenuProps) {
  const texts = useTexts();
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
  const viewWidth = typeof window === "undefined" ? Infinity : window.innerWidth;
  return (
    <>
      <div
        className="mail-label-menu__layer"
        data-testid="menu-layer"
        onClick={onClose}
        onContextMenu={(event) => {
          event.preventDefault();
          onClose();
        }}
      />
      <div
        role="menu"
        aria-label={label}
        className="mail-label-menu"
        style={{ left: menuLeft(x, viewWidth), top: y, width: LABEL_MENU_WIDTH }}
      >
        {before}
        <div role="separator" className="mail-label-menu__divider" />
        <div className="mail-label-menu__heading">{texts.labelColor}</div>
        <div className="mail-label-menu__swatches">
          {LABEL_PALETTE.map((color) => (
            <button
              key={color}
              type="button"
              role="menuitem"
              aria-label={color}
              title={color}
              className="mail-label-menu__swatch"
              style={{ background: color }}
              onClick={() => onColor(color)}
            />
          ))}
        </div>
        <button
          type="button"
          role="menuitem"
          className="mail-label-menu__item"
          onClick={() => onColor(null)}
        >
          {texts.labelColorClear}
        </button>
        <div role="separator" className="mail-label-menu__divider" />
        {after}
      </div>
    </>
  );
}
