/** Token values that code needs as numbers or colours (the style sheet holds the rest). */

/** Avatar colours, in order: accent 500, copper 500, accent 700, copper 600, accent 400. */
export const AVATAR_PALETTE: readonly string[] = [
  "#e76f51",
  "#cf5e40",
  "#b84a32",
  "#b84a32",
  "#ea8368",
];

/** The widest window, in px, that still uses the narrow layout. */
export const NARROW_MAX_WIDTH = 768;

/** Layout widths in px. */
export const RAIL_WIDTH = 72;
export const MESSAGE_LIST_WIDTH = 372;
export const FOLDER_COLUMN_WIDTH = 232;
