import { Plus, Sparkles } from "lucide-react";
import { Link, NavLink } from "react-router-dom";
import { useTexts } from "../i18n/locale-store";
import { Logo } from "../kit/Logo";
import type { ShellConfig } from "./shellConfig";
import { UserMenu } from "./UserMenu";
import "./frame.css";

export type SidePanelState = "new" | "ai";

export interface ModuleRailProps {
  config: ShellConfig;
  onOpenPanel: (state: SidePanelState) => void;
}

/** The vertical rail: logo, "New", one link per module, "Ask AI" and the account menu. */
export function ModuleRail({ config, onOpenPanel }: ModuleRailProps) {
  const t = useTexts();
  return (
    <nav className="frame-rail" aria-label={t.appName}>
      <Link to="/mail" className="frame-rail-logo" aria-label={t.appName}>
        <Logo size={40} />
      </Link>
      <button
        type="button"
        className="frame-rail-new"
        aria-label={t.newButton}
        title={t.newButton}
        onClick={() => onOpenPanel("new")}
      >
        <Plus size={22} aria-hidden />
      </button>
      <ul className="frame-rail-modules">
        {config.modules
          .filter((module) => module.enabled)
          .map((module) => {
            const label = module.label(t);
            return (
              <li key={module.id}>
                <NavLink
                  to={module.path}
                  className={({ isActive }) =>
                    `frame-rail-module${isActive ? " frame-rail-module--active" : ""}`
                  }
                  title={label}
                >
                  <module.Icon size={22} aria-hidden />
                  <span className="frame-rail-module-label">{label}</span>
                </NavLink>
              </li>
            );
          })}
      </ul>
      <div className="frame-rail-bottom">
        <button type="button" className="frame-rail-ai" onClick={() => onOpenPanel("ai")}>
          <Sparkles size={20} aria-hidden />
          <span className="frame-rail-module-label">{t.moduleAi}</span>
        </button>
        <UserMenu consoles={config.consoles} />
      </div>
    </nav>
  );
}
