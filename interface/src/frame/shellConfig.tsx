// The modules and consoles of this product. The frame reads them as data, so adding a module
// changes only this file.
import { Calendar, House, Mail, Shield } from "lucide-react";
import type { ReactNode } from "react";
import type { Texts } from "../i18n/en";
import type { Icon } from "../kit/Icon";
import { ComingSoonPlaceholder } from "./ComingSoonPlaceholder";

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

function AdminConsolePlaceholder() {
  return (
    <div className="frame-console-placeholder">
      <ComingSoonPlaceholder Icon={Shield} />
    </div>
  );
}

export const shellConfig: ShellConfig = {
  modules: [
    { id: "home", path: "/home", label: (t) => t.moduleHome, Icon: House, enabled: true },
    { id: "mail", path: "/mail", label: (t) => t.moduleMail, Icon: Mail, enabled: true },
    { id: "agenda", path: "/agenda", label: (t) => t.moduleAgenda, Icon: Calendar, enabled: true },
  ],
  consoles: [
    {
      path: "/admin/*",
      element: <AdminConsolePlaceholder />,
      menu: { to: "/admin", label: (t) => t.adminOpen, Icon: Shield, requires: "admin" },
    },
  ],
  composeInserts: [],
  defaultPath: "/home",
  brand: {
    headline: (t) => t.brandHeadlineMail,
    subtitle: (t) => t.brandSubtitleMail,
    badge: (t) => t.brandEuBadgeMail,
  },
  login: { sso: false, emailPlaceholder: (t) => t.emailPlaceholderMail },
};
