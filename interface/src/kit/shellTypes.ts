// The shape of a product's shell: its modules, consoles, brand and sign-in options. The frame
// reads a value of this shape; screens that show brand texts read it too.
import type { ReactNode } from "react";
import type { Texts } from "../i18n/en";
import type { Icon } from "./Icon";

/** A text read from the dictionary of the current language at the moment of display. */
export type TextOf = (texts: Texts) => string;

export interface ModuleEntry {
  id: string;
  /** Absolute route prefix; nested addresses belong to the module. */
  path: string;
  label: TextOf;
  Icon: Icon;
  enabled: boolean;
  /** The module's screen; without one the module shows a placeholder. */
  element?: ReactNode;
}

export type RoleRequirement = "admin" | "operator";

export interface ConsoleEntry {
  /** Route pattern. */
  path: string;
  /** Shown full-window, without the shell. */
  element: ReactNode;
  menu?: { to: string; label: TextOf; Icon: Icon; requires: RoleRequirement };
}

export interface ComposeInsert {
  id: string;
  label: TextOf;
  Icon: Icon;
}

export interface ShellConfig {
  modules: ModuleEntry[];
  consoles: ConsoleEntry[];
  composeInserts: ComposeInsert[];
  defaultPath: string;
  brand: { headline: TextOf; subtitle: TextOf; badge: TextOf };
  login: { sso: boolean; emailPlaceholder: TextOf };
}
