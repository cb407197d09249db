// The modules and consoles of this product. The frame reads them as data, so adding a module
// changes only this file.
import { Calendar, House, Mail, Shield } from "lucide-react";
import { lazy } from "react";
import type { ShellConfig } from "../kit/shellTypes";
import { LazyScreen } from "./LazyScreen";

// Each feature is its own chunk, fetched when its route is first shown.
const HomePage = lazy(() => import("../home/HomePage"));
const MailPage = lazy(() => import("../mail/MailPage"));
const AgendaPage = lazy(() => import("../agenda/AgendaPage"));
const AdminConsole = lazy(() => import("../admin/AdminConsole"));

export type {
  ComposeInsert,
  ConsoleEntry,
  ModuleEntry,
  RoleRequirement,
  ShellConfig,
  TextOf,
} from "../kit/shellTypes";

export const shellConfig: ShellConfig = {
  modules: [
    {
      id: "home",
      path: "/home",
      label: (t) => t.moduleHome,
      Icon: House,
      enabled: true,
      element: (
        <LazyScreen>
          <HomePage />
        </LazyScreen>
      ),
    },
    {
      id: "mail",
      path: "/mail",
      label: (t) => t.moduleMail,
      Icon: Mail,
      enabled: true,
      element: (
        <LazyScreen>
          <MailPage />
        </LazyScreen>
      ),
    },
    {
      id: "agenda",
      path: "/agenda",
      label: (t) => t.moduleAgenda,
      Icon: Calendar,
      enabled: true,
      element: (
        <LazyScreen>
          <AgendaPage />
        </LazyScreen>
      ),
    },
  ],
  consoles: [
    {
      path: "/admin/*",
      element: (
        <div className="frame-console">
          <LazyScreen>
            <AdminConsole />
          </LazyScreen>
        </div>
      ),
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
