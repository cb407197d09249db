import type { Category } from "../api/categories";
import "./CategoryChips.css";

/** The categories that a message carries, in the order of the category list. */
export function categoriesOf(
  message: { keywords: Readonly<Record<string, boolean>> },
  categories: readonly Category[],
): Category[] {
  return categories.filter((category) => message.keywords[category.keyword] === true);
}

const SIX_DIGIT_HEX = /^#[0-9a-fA-F]{6}$/;

/** How a pill is painted for a category colour. */
export function pillStyle(color: string | null): {
  background?: string;
  color?: string;
  borderColor?: string;
} {
  if (!color) return {};
  if (SIX_DIGIT_HEX.test(color)) return { background: `${color}22`, color, borderColor: color };
  return { background: color };
}

export interface CategoryChipsProps {
  categories: readonly Category[];
  /** Dots for list rows, pills for the reading pane. */
  variant: "dots" | "pills";
}

/** A list of categories drawn as coloured dots or as pills; nothing for an empty list. */
export function CategoryChips({ categories, variant }: CategoryChipsProps) {
  if (categories.length === 0) return null;
  if (variant === "dots") {
    return (
      <span className="mail-chips mail-chips--dots">
        {categories.map((category) => (
          <span
            key={category.id}
            role="img"
            className="mail-chips__dot"
            title={category.name}
            aria-label={category.name}
            style={category.color ? { background: category.color } : undefined}
          />
        ))}
      </span>
    );
  }
  return (
    <span className="mail-chips mail-chips--pills">
      {categories.map((category) => (
        <span
          key={category.id}
          className={
            category.color ? "mail-chips__pill" : "mail-chips__pill mail-chips__pill--neutral"
          }
          style={pillStyle(category.color)}
          title={category.name}
        >
          <span
            className="mail-chips__dot"
            aria-hidden="true"
            style={category.color ? { background: category.color } : undefined}
          />
          <span className="mail-chips__name">{category.name}</span>
        </span>
      ))}
    </span>
  );
}
