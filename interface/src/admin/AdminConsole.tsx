// The administration console: the administrator gate, the denied page, and the frame with the
// section sidebar around the page of the current route. Loaded as its own chunk when the console
// is first opened; it owns its client, so every entry reads the session (and its rights) afresh.
import { ArrowLeft, ShieldOff } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Link, Navigate, NavLink, Route, Routes, useLocation } from "react-router-dom";
import { JmapEngine } from "../api/core";
import { useTexts } from "../i18n/locale-store";
import { Spinner } from "../kit/Spinner";
import { useAuth } from "../session/AuthProvider";
import { AdminApi } from "./adminApi";
import { AiProvidersPage } from "./ai/AiProvidersPage";
import { AuditPage } from "./audit/AuditPage";
import { DomainsPage } from "./domains/DomainsPage";
import { GroupsPage } from "./groups/GroupsPage";
import { OverviewPage } from "./overview/OverviewPage";
import { SecurityPage } from "./security/SecurityPage";
import { SECTIONS, sectionPath } from "./sections";
import { UsersPage } from "./users/UsersPage";
import "../kit/Button.css";
import "./console.css";

export type Confirm = (question: string) => boolean;

export interface AdminConsoleProps {
  api: AdminApi;
  /** The signed-in administrator's address: its domain makes the example addresses. */
  ownEmail: string;
  confirm?: Confirm;
}

type Gate = "loading" | "admin" | "denied";

/** The console over a client of its own, made when the console route is entered. */
export default function AdminConsoleRoute() {
  const { authorizedFetch, baseUrl, identity } = useAuth();
  const api = useMemo(
    () => new AdminApi(new JmapEngine(authorizedFetch, baseUrl)),
    [authorizedFetch, baseUrl],
  );
  return <AdminConsole api={api} ownEmail={identity?.email ?? ""} />;
}

export function AdminConsole({
  api,
  ownEmail,
  confirm = (q) => globalThis.confirm(q),
}: AdminConsoleProps) {
  const t = useTexts();
  const [gate, setGate] = useState<Gate>("loading");
  const { pathname } = useLocation();
  const nav = useRef<HTMLElement>(null);

  useEffect(() => {
    let live = true;
    setGate("loading");
    api.isAdmin().then(
      (yes) => {
        if (live) setGate(yes ? "admin" : "denied");
      },
      () => {
        if (live) setGate("denied");
      },
    );
    return () => {
      live = false;
    };
  }, [api]);

  // In a narrow window the sections are a scrolling row: keep the current one in sight.
  useEffect(() => {
    nav.current
      ?.querySelector(".admin-nav-link--active")
      ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [pathname, gate]);

  if (gate === "loading") {
    return (
      <div className="admin-gate">
        <Spinner size={24} label={t.adminLoading} />
      </div>
    );
  }
  if (gate === "denied") return <DeniedPage />;

  const domain = ownEmail.includes("@") ? ownEmail.slice(ownEmail.lastIndexOf("@") + 1) : "";
  return (
    <div className="admin-console">
      <aside className="admin-sidebar">
        <Link to="/mail" className="admin-back">
          <ArrowLeft size={16} aria-hidden />
          {t.adminBackTokiv}
        </Link>
        <h2 className="admin-sidebar-title">{t.adminTitle}</h2>
        <nav ref={nav} aria-label={t.adminSections}>
          <ul className="admin-nav">
            {SECTIONS.map((section) => (
              <li key={section.id}>
                <NavLink
                  to={sectionPath(section.id)}
                  className={({ isActive }) =>
                    `admin-nav-link${isActive ? " admin-nav-link--active" : ""}`
                  }
                >
                  <section.Icon size={18} aria-hidden />
                  <span>{section.label(t)}</span>
                </NavLink>
              </li>
            ))}
          </ul>
        </nav>
      </aside>
      <main className="admin-content">
        <Routes>
          <Route path="overview" element={<OverviewPage api={api} />} />
          <Route path="users" element={<UsersPage api={api} domain={domain} confirm={confirm} />} />
          <Route
            path="groups"
            element={<GroupsPage api={api} domain={domain} confirm={confirm} />}
          />
          <Route path="domains" element={<DomainsPage api={api} confirm={confirm} />} />
          <Route path="security" element={<SecurityPage api={api} />} />
          <Route path="audit" element={<AuditPage api={api} />} />
          <Route path="ai" element={<AiProvidersPage api={api} />} />
          <Route index element={<Navigate to="/admin/overview" replace />} />
          <Route path="*" element={<Navigate to="/admin/overview" replace />} />
        </Routes>
      </main>
    </div>
  );
}

function DeniedPage() {
  const t = useTexts();
  return (
    <main className="admin-denied">
      <span className="admin-denied-badge">
        <ShieldOff size={28} aria-hidden />
      </span>
      <h1>{t.adminDeniedTitle}</h1>
      <p>{t.adminDeniedBody}</p>
      <Link to="/mail" className="kit-button kit-button--ghost kit-button--md">
        <ArrowLeft size={16} aria-hidden />
        {t.adminBackTokiv}
      </Link>
    </main>
  );
}
