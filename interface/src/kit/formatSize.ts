const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/**
 * A byte count for people: "1.5 KB", "1,023 B", "5,120 TB", with the number in the system's
 * number format (or `locale`'s). Negative or non-finite counts give "".
 */
export function formatSize(bytes: number, locale?: string): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const number =
    unit === 0
      ? new Intl.NumberFormat(locale).format(value)
      : new Intl.NumberFormat(locale, {
          maximumFractionDigits: 1,
          roundingMode: "halfExpand",
        }).format(value);
  return `${number} ${UNITS[unit]}`;
}
