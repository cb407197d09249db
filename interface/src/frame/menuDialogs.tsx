// The dialogs the account menu opens. Each is created when opened and discarded when closed.
import { BookUser, Download, X } from "lucide-react";
import { lazy, Suspense, type ComponentType } from "react";
import { useTexts } from "../i18n/locale-store";
import { IconButton } from "../kit/IconButton";
import { Spinner } from "../kit/Spinner";
import { ComingSoonPlaceholder } from "./ComingSoonPlaceholder";
import "./frame.css";

export type MenuDialog = "contacts" | "import" | "settings";

export interface MenuDialogProps {
  onClose: () => void;
  /** The account menu's administrator check (false while pending or failed). */
  isAdmin: boolean;
}

function placeholderDialog(title: (t: ReturnType<typeof useTexts>) => string, icon: typeof X) {
  return function PlaceholderDialog({ onClose }: MenuDialogProps) {
    const t = useTexts();
    return (
      <div className="frame-dialog-overlay">
        <div className="frame-dialog" role="dialog" aria-modal="true" aria-label={title(t)}>
          <div className="frame-side-panel-close">
            <IconButton label="Close" icon={X} size="sm" onClick={onClose} />
          </div>
          <ComingSoonPlaceholder title={title(t)} Icon={icon} />
        </div>
      </div>
    );
  };
}

const SettingsDialog = lazy(() => import("../settings/SettingsDialog"));

/** The settings dialog, whose code loads when it is first opened. */
function LazySettingsDialog(props: MenuDialogProps) {
  const t = useTexts();
  return (
    <Suspense
      fallback={
        <div className="frame-dialog-overlay">
          <Spinner size={28} label={t.mailLoading} />
        </div>
      }
    >
      <SettingsDialog {...props} />
    </Suspense>
  );
}

export const menuDialogs: Record<MenuDialog, ComponentType<MenuDialogProps>> = {
  contacts: placeholderDialog((t) => t.contactsOpen, BookUser),
  import: placeholderDialog((t) => t.importOpen, Download),
  settings: LazySettingsDialog,
};
