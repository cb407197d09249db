// The dialogs the account menu opens. Each is created when opened and discarded when closed.
import { Settings, X } from "lucide-react";
import { lazy, Suspense, type ComponentType } from "react";
import { useTexts } from "../i18n/locale-store";
import { IconButton } from "../kit/IconButton";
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

// The contacts manager and the mail import dialog load with their first opening.
const ContactsDialog = lazy(() => import("../contacts/ContactsDialog"));
const ImportDialog = lazy(() => import("../imports/ImportDialog"));

function lazyDialog(Dialog: ComponentType<{ onClose: () => void }>) {
  return function LazyDialog({ onClose }: MenuDialogProps) {
    return (
      <Suspense fallback={null}>
        <Dialog onClose={onClose} />
      </Suspense>
    );
  };
}

export const menuDialogs: Record<MenuDialog, ComponentType<MenuDialogProps>> = {
  contacts: lazyDialog(ContactsDialog),
  import: lazyDialog(ImportDialog),
  settings: placeholderDialog((t) => t.settingsOpen, Settings),
};
