import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Imports flow one way: a feature may use the shared layers (api, kit, i18n, session, and host
// through them), never the frame nor another feature; the shared layers never reach up. Only the
// frame composes features, and it loads each one through its route entry.
const FEATURES = [
  "auth-screens",
  "mail",
  "agenda",
  "contacts",
  "imports",
  "settings",
  "admin",
  "control",
  "home",
];
const SHARED_BELOW = {
  host: [],
  i18n: [],
  session: ["host"],
  kit: ["i18n"],
  api: ["host", "session"],
};
const ALL_SHARED = ["host", "i18n", "session", "kit", "api"];

/** An import path that names the folder `name` as one of its segments. */
const segment = (names) => `(^|/)(${names.join("|")})(/|$)`;

function forbid(names, message) {
  return {
    "no-restricted-imports": ["error", { patterns: [{ regex: segment(names), message }] }],
  };
}

const boundaryRules = [
  ...Object.entries(SHARED_BELOW).map(([layer, allowed]) => ({
    files: [`src/${layer}/**/*.{ts,tsx}`],
    ignores: ["src/**/*.test.{ts,tsx}", "src/**/testing/**"],
    rules: forbid(
      [...ALL_SHARED.filter((l) => l !== layer && !allowed.includes(l)), "frame", ...FEATURES],
      `src/${layer} may import only ${allowed.length ? allowed.join(", ") : "nothing else of the interface"}`,
    ),
  })),
  ...FEATURES.map((feature) => ({
    files: [`src/${feature}/**/*.{ts,tsx}`],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: forbid(
      ["frame", ...FEATURES.filter((f) => f !== feature)],
      `a feature uses api, kit, i18n and session; shared pieces move there instead of being imported from the frame or another feature`,
    ),
  })),
];

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
    },
  },
  ...boundaryRules,
);
