import { describe, expect, it } from "vitest";
import { formatSize } from "./formatSize";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1,023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
    [2048, "2 KB"],
    [1024 * 1.25, "1.3 KB"],
    [1024 * 1024 * 1024 * 3.14159, "3.1 GB"],
    [5 * 1024 ** 5, "5,120 TB"],
    [-1, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
  ])("%d bytes give %j", (bytes, text) => {
    expect(formatSize(bytes, "en-US")).toBe(text);
  });

  it("writes the number in the given locale's format", () => {
    expect(formatSize(1536, "fr-FR")).toBe("1,5 KB");
    expect(formatSize(1023, "de-DE")).toBe("1.023 B");
  });
});
