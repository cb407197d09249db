// The editor's fonts and sizes, and how the selectors follow the caret.
export interface FontChoice {
  /** The font's English name. */
  label: string;
  /** The text key of a generic name shown in the interface's language; a font's own name has none. */
  key?: "fontSansSerif" | "fontSerif" | "fontFixedWidth" | "fontWide" | "fontNarrow";
  value: string;
}

export const FONTS: readonly FontChoice[] = [
  { label: "Sans Serif", key: "fontSansSerif", value: "Arial, Helvetica, sans-serif" },
  { label: "Serif", key: "fontSerif", value: "Georgia, 'Times New Roman', serif" },
  { label: "Fixed Width", key: "fontFixedWidth", value: "'Courier New', monospace" },
  { label: "Wide", key: "fontWide", value: "'Arial Black', sans-serif" },
  { label: "Narrow", key: "fontNarrow", value: "'Arial Narrow', sans-serif" },
  { label: "Comic Sans", value: "'Comic Sans MS', cursive" },
  { label: "Garamond", value: "Garamond, serif" },
  { label: "Georgia", value: "Georgia, serif" },
  { label: "Tahoma", value: "Tahoma, sans-serif" },
  { label: "Trebuchet", value: "'Trebuchet MS', sans-serif" },
  { label: "Verdana", value: "Verdana, sans-serif" },
];

/** The legacy HTML sizes offered, with their text keys; "3" is the default. */
export const SIZES = [
  { value: "2", key: "sizeSmall" },
  { value: "3", key: "sizeNormal" },
  { value: "5", key: "sizeLarge" },
  { value: "7", key: "sizeHuge" },
] as const;

export type SizeValue = (typeof SIZES)[number]["value"];

const normalise = (family: string) => family.toLowerCase().replace(/['"\s]/g, "");

/** The list entry for the font family reported at the caret. */
export function fontAtCaret(reported: string): FontChoice {
  const seen = normalise(reported);
  if (seen === "") return FONTS[0];
  const exact = FONTS.find((f) => normalise(f.value) === seen);
  if (exact) return exact;
  const prefix = FONTS.find((f) => seen.startsWith(normalise(f.value.split(",")[0])));
  return prefix ?? FONTS[0];
}

/** The size shown for the legacy size reported at the caret. */
export function sizeAtCaret(reported: string): SizeValue {
  return (SIZES.find((s) => s.value === reported)?.value ?? "3") as SizeValue;
}
