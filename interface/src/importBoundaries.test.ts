// @vitest-environment node
// The lint rules, import boundaries included, run as part of the unit tests so that a wrong
// import fails the test run and not only the editor.
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";

// Loading the TypeScript parser takes a while on a busy machine.
vi.setConfig({ testTimeout: 120_000 });

const root = fileURLToPath(new URL("..", import.meta.url));

const eslint = new ESLint({ cwd: root });

async function errorsOf(code: string, filePath: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.filter((m) => m.severity === 2).map((m) => m.ruleId ?? m.message);
}

describe("import boundaries", () => {
  it.each([
    ["a feature importing the frame", "src/mail/x.ts", 'import "../frame/App";'],
    ["a feature importing another feature", "src/mail/list/x.ts", 'import "../../agenda/A";'],
    ["the kit importing the api", "src/kit/x.ts", 'import "../api/client";'],
    ["the api importing a feature", "src/api/x.ts", 'import "../mail/MailPage";'],
    ["the host importing the session", "src/host/x.ts", 'import "../session/AuthProvider";'],
  ])("refuses %s", async (_, file, code) => {
    expect(await errorsOf(code, file)).toContain("no-restricted-imports");
  });

  it.each([
    [
      "a feature importing the shared layers",
      "src/mail/list/x.ts",
      'import "../../kit/Button";\nimport "../../api/client";\nimport "../../session/AuthProvider";',
    ],
    [
      "a feature importing its own parts",
      "src/mail/x.ts",
      'import "./api/query";\nimport "./list/Row";',
    ],
    ["the frame importing a feature entry", "src/frame/x.ts", 'import "../mail/MailPage";'],
  ])("allows %s", async (_, file, code) => {
    expect(await errorsOf(code, file)).not.toContain("no-restricted-imports");
  });

  it("the whole interface passes its lint rules", async () => {
    const results = await eslint.lintFiles(["src", "e2e", "test-support"]);
    const errors = results.flatMap((r) =>
      r.messages
        .filter((m) => m.severity === 2)
        .map((m) => `${r.filePath}:${m.line} ${m.ruleId}: ${m.message}`),
    );
    expect(errors).toEqual([]);
  });
});
