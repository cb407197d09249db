import { BookUser, Download, Globe, LogOut, Settings } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Link } from "react-router-dom";
import { WorkspaceClient } from "../api/client";
import { isLanguageCode, useLocale, useTexts } from "../i18n/locale-store";
import { Avatar } from "../kit/Avatar";
import { useAuth } from "../session/AuthProvider";
import { menuDialogs, type MenuDialog } from "./menuDialogs";
import type { ConsoleEntry, RoleRequirement } from "./shellConfig";
import "./frame.css";

/** The role questions the account menu asks of the API client. */
export interface RoleSource {
  isAdmin(): Promise<boolean>;
  isOperator?(): Promise<boolean>;
}

type RoleFlags = Record<RoleRequirement, boolean>;

/** Asks only the role checks that some console entry requires; failures leave a flag false. */
export function useRoleFlags(consoles: ConsoleEntry[], source: RoleSource): RoleFlags {
  const [flags, setFlags] = useState<RoleFlags>({ admin: false, operator: false });
  useEffect(() => {
    let live = true;
    const required = new Set(
      consoles.flatMap((entry) => (entry.menu ? [entry.menu.requires] : [])),
    );
    const ask = (role: RoleRequirement, check: (() => Promise<boolean>) | undefined) => {
      if (!required.has(role) || !check) return;
      check().then(
        (answer) => {
          if (live) setFlags((current) => ({ ...current, [role]: answer === true }));
        },
        () => {
          // a failed check keeps the entry hidden
        },
      );
    };
    ask("admin", () => source.isAdmin());
    ask("operator", source.isOperator ? () => source.isOperator!() : undefined);
    return () => {
      live = false;
    };
  }, [consoles, source]);
  return flags;
}

export interface UserMenuProps {
  consoles: ConsoleEntry[];
  /** Where the role checks go; a client over the session by default. */
  roles?: RoleSource;
}

/**
 * The account menu at the bottom of the rail. Its pop-up is drawn at the document's root, above
 * whatever the main area lays over the page (the narrow layout's folder drawer).
 */
export function UserMenu({ consoles, roles }: UserMenuProps) {
  const t = useTexts();
  const { language, setLanguage, languages } = useLocale();
  const { identity, signOut, authorizedFetch, baseUrl } = useAuth();
  const client = useMemo(
    () => roles ?? new WorkspaceClient(authorizedFetch, baseUrl),
    [roles, authorizedFetch, baseUrl],
  );
  const flags = useRoleFlags(consoles, client);
  const [open, setOpen] = useState(false);
  const [dialog, setDialog] = useState<MenuDialog | null>(null);
  const [bottom, setBottom] = useState(0);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open || !triggerRef.current) return;
    setBottom(window.innerHeight - triggerRef.current.getBoundingClientRect().bottom);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menuRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const openDialog = (which: MenuDialog) => {
    setOpen(false);
    setDialog(which);
  };
  const Dialog = dialog ? menuDialogs[dialog] : null;

  return (
    <div className="frame-user-menu">
      <button
        ref={triggerRef}
        type="button"
        className="frame-user-menu-trigger"
        aria-label={t.userMenu}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
      >
        <Avatar name={identity?.name ?? ""} email={identity?.email ?? ""} size="md" />
      </button>
      {open &&
        createPortal(
          <div ref={menuRef} className="frame-user-menu-popup" style={{ bottom }}>
            <div role="menu" aria-label={t.userMenu} className="frame-user-menu-list">
              <div className="frame-user-menu-identity">
                <span className="frame-user-menu-caption">{t.signedInAs}</span>
                <span className="frame-user-menu-name">{identity?.name ?? ""}</span>
                <span className="frame-user-menu-email">{identity?.email ?? ""}</span>
              </div>
              {consoles.map((entry) =>
                entry.menu && flags[entry.menu.requires] ? (
                  <Link
                    key={entry.path}
                    role="menuitem"
                    className="frame-user-menu-item"
                    to={entry.menu.to}
                    onClick={() => setOpen(false)}
                  >
                    <entry.menu.Icon size={16} aria-hidden />
                    {entry.menu.label(t)}
                  </Link>
                ) : null,
              )}
              <button
                type="button"
                role="menuitem"
                className="frame-user-menu-item"
                onClick={() => openDialog("contacts")}
              >
                <BookUser size={16} aria-hidden />
                {t.contactsOpen}
              </button>
              <button
                type="button"
                role="menuitem"
                className="frame-user-menu-item"
                onClick={() => openDialog("import")}
              >
                <Download size={16} aria-hidden />
                {t.importOpen}
              </button>
              <button
                type="button"
                role="menuitem"
                className="frame-user-menu-item"
                onClick={() => openDialog("settings")}
              >
                <Settings size={16} aria-hidden />
                {t.settingsOpen}
              </button>
              <hr className="frame-user-menu-divider" />
              <button
                type="button"
                role="menuitem"
                className="frame-user-menu-item"
                onClick={() => {
                  setOpen(false);
                  void signOut();
                }}
              >
                <LogOut size={16} aria-hidden />
                {t.signOut}
              </button>
            </div>
            <hr className="frame-user-menu-divider" />
            <label className="frame-user-menu-language">
              <Globe size={16} aria-hidden />
              <span>{t.language}</span>
              <select
                value={language}
                aria-label={t.language}
                onChange={(event) => {
                  if (isLanguageCode(event.target.value)) setLanguage(event.target.value);
                }}
              >
                {languages.map((entry) => (
                  <option key={entry.code} value={entry.code}>
                    {entry.name}
                  </option>
                ))}
              </select>
            </label>
          </div>,
          document.body,
        )}
      {Dialog && <Dialog isAdmin={flags.admin} onClose={() => setDialog(null)} />}
    </div>
  );
}
