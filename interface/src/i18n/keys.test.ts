import { describe, expect, it } from "vitest";
import { en } from "./en";
import { fr } from "./fr";
import keyList from "./keys.json";

describe("dictionaries", () => {
  const expected = [...keyList].sort();

  it("the key list has no duplicates", () => {
    expect(new Set(keyList).size).toBe(keyList.length);
  });

  it.each([
    ["English", en],
    ["French", fr],
  ])("%s has exactly the keys of the key list", (_, dictionary) => {
    expect(Object.keys(dictionary).sort()).toEqual(expected);
  });

  it("each French entry is of the same kind as its English one, with the same arity", () => {
    for (const key of keyList as (keyof typeof en)[]) {
      const english = en[key];
      const french = fr[key];
      expect(typeof french, key).toBe(typeof english);
      if (typeof english === "function" && typeof french === "function") {
        expect(french.length, key).toBe(english.length);
      }
    }
  });

  it("the product name is the same in both languages", () => {
    expect(en.appName).toBe("kiv");
    expect(fr.appName).toBe("kiv");
  });
});
