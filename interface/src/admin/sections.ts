// The console's sections in navigation order: route below "/admin", label, icon, and the intro
// that the page and its Overview card share.
import {
  Globe,
  LayoutDashboard,
  ScrollText,
  ShieldCheck,
  Sparkles,
  User,
  Users,
} from "lucide-react";
import type { Texts } from "../i18n/en";
import type { Icon } from "../kit/Icon";

export type SectionId = "overview" | "users" | "groups" | "domains" | "security" | "ai" | "audit";

export interface Section {
  id: SectionId;
  label: (t: Texts) => string;
  intro: (t: Texts) => string;
  Icon: Icon;
  /** Listed among the Overview's cards. */
  card: boolean;
}

export const SECTIONS: readonly Section[] = [
  {
    id: "overview",
    label: (t) => t.adminOverview,
    intro: (t) => t.adminOverviewIntro,
    Icon: LayoutDashboard,
    card: false,
  },
  {
    id: "users",
    label: (t) => t.adminUsers,
    intro: (t) => t.adminUsersIntro,
    Icon: User,
    card: true,
  },
  {
    id: "groups",
    label: (t) => t.adminGroups,
    intro: (t) => t.adminGroupsIntro,
    Icon: Users,
    card: true,
  },
  {
    id: "domains",
    label: (t) => t.adminDomains,
    intro: (t) => t.adminDomainsIntro,
    Icon: Globe,
    card: true,
  },
  {
    id: "security",
    label: (t) => t.adminSecurity,
    intro: (t) => t.adminSecurityIntro,
    Icon: ShieldCheck,
    card: true,
  },
  {
    id: "ai",
    label: (t) => t.adminAiProviders,
    intro: (t) => t.adminAiIntro,
    Icon: Sparkles,
    card: true,
  },
  {
    id: "audit",
    label: (t) => t.adminAudit,
    intro: (t) => t.adminAuditIntro,
    Icon: ScrollText,
    card: false,
  },
];

export const sectionPath = (id: SectionId) => `/admin/${id}`;
