// The dialogs the account menu opens. Each is created when opened and discarded when closed.
import { lazy, Suspense, type ComponentType } from "react";
import { createPortal } from "react-dom";
import { useTexts } from "../i18n/locale-store";
import { Spinner } from "../kit/Spinner";
import "./frame.css";
import "../kit/DialogFrame.css";

export type MenuDialog = "contacts" | "import" | "settings";

export interface MenuDialogProps {
  onClose: () => void;
  /** The account menu's administrator check (false while pending or failed). */
  isAdmin: boolean;
}

const SettingsDialog = lazy(() => import("../settings/SettingsDialog"));

/** The settings dialog, whose code loads when it is first opened. */
function LazySettingsDialog(props: MenuDialogProps) {
  const t = useTexts();
  return (
    <Suspense
      fallback={createPortal(
        <div className="kit-dialog-overlay">
          <Spinner size={28} label={t.mailLoading} />
        </div>,
        document.body,
      )}
    >
      <SettingsDialog {...props} />
    </Suspense>
  );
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
  settings: LazySettingsDialog,
};
