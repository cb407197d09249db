// The size and type an embedded image is shrunk to.
import { describe, expect, test } from "vitest";
import { encodedType, scaledSize } from "./imageSizing";

describe("image sizing", () => {
  test.each([
    [3000, 1000, { width: 1400, height: 467 }],
    [1000, 3000, { width: 467, height: 1400 }],
    [1400, 900, null],
    [1401, 1401, { width: 1400, height: 1400 }],
  ])("%i × %i", (w, h, expected) => {
    expect(scaledSize(w, h)).toEqual(expected);
  });

  test.each([
    ["image/png", "image/png"],
    ["image/jpeg", "image/jpeg"],
    ["image/webp", "image/jpeg"],
    ["", "image/jpeg"],
  ])("%s is encoded as %s", (type, out) => {
    expect(encodedType(type)).toBe(out);
  });
});
