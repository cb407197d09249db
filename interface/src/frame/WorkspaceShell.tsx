import { Plus, Sparkles, X } from "lucide-react";
import { useState } from "react";
import { Outlet } from "react-router-dom";
import { useTexts } from "../i18n/locale-store";
import { IconButton } from "../kit/IconButton";
import { ComingSoonPlaceholder } from "./ComingSoonPlaceholder";
import { ModuleRail, type SidePanelState } from "./ModuleRail";
import type { ShellConfig } from "./shellConfig";
import { useMailLanguage } from "./useMailLanguage";
import "./frame.css";

/** Rail, routed main area and, while open, the side panel. */
export function WorkspaceShell({ config }: { config: ShellConfig }) {
  const t = useTexts();
  useMailLanguage();
  const [panel, setPanel] = useState<SidePanelState | null>(null);
  const panelTitle = panel === "ai" ? t.moduleAi : t.newButton;
  return (
    <div className={`frame-shell${panel ? " frame-shell--panel" : ""}`}>
      <ModuleRail config={config} onOpenPanel={setPanel} />
      <main className="frame-main">
        <Outlet />
      </main>
      {panel && (
        <aside className="frame-side-panel" aria-label={panelTitle}>
          <div className="frame-side-panel-close">
            <IconButton
              label={t.sidePanelClose}
              icon={X}
              size="sm"
              onClick={() => setPanel(null)}
            />
          </div>
          <ComingSoonPlaceholder title={panelTitle} Icon={panel === "ai" ? Sparkles : Plus} />
        </aside>
      )}
    </div>
  );
}
