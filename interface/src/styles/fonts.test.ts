import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// Tests run from the interface folder.
const root = process.cwd();
const require = createRequire(join(root, "package.json"));
const SUBSETS = [
  "latin",
  "latin-ext",
  "greek",
  "greek-ext",
  "cyrillic",
  "cyrillic-ext",
  "vietnamese",
];

const imported = [
  ...readFileSync(join(root, "src/styles/fonts.css"), "utf8").matchAll(/@import "([^"]+)";/g),
].map((match) => match[1]);

describe("embedded fonts", () => {
  it("imports the two variable fonts", () => {
    expect(imported).toEqual([
      "@fontsource-variable/inter/wght.css",
      "@fontsource-variable/eb-garamond/wght.css",
    ]);
  });

  it.each(imported)("%s loads each of the seven subsets only for its characters", (sheet) => {
    const css = readFileSync(require.resolve(sheet), "utf8");
    const faces = css.split("@font-face").slice(1);
    expect(faces).toHaveLength(7);
    for (const face of faces) {
      expect(face).toMatch(/unicode-range:/);
      expect(face).toMatch(/font-display: swap/);
      expect(face).toMatch(/src: url\(\.\/files\/[^)]+\.woff2\)/);
      expect(face).not.toMatch(/https?:/);
    }
    const subsets = faces.map(
      (face) =>
        /files\/[a-z-]+?-((?:latin|greek|cyrillic|vietnamese)(?:-ext)?)-wght/.exec(face)?.[1],
    );
    expect(subsets.sort()).toEqual([...SUBSETS].sort());
  });
});
