// The mail settings dialog, opened from the account menu: General (signature, out of office),
// Filters & rules, Sharing and, for administrators, the organisation footer. General and
// Organization are saved together by Save; the other two store each change themselves.
import { Building2, PenLine, SlidersHorizontal, Users, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useWorkspace } from "../api/WorkspaceProvider";
import { MAIL_SETTINGS_SAVED, type MailSettings } from "../api/mailSettings";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { Dialog } from "../kit/Dialog";
import { RichTextEditor } from "../kit/editor/RichTextEditor";
import { IconButton } from "../kit/IconButton";
import { Spinner } from "../kit/Spinner";
import { FiltersPanel, type FiltersClient } from "./FiltersPanel";
import { editableHtml, storedHtml, tooLargeToStore } from "./plainText";
import { runInOrder, type SaveStep } from "./saveSequence";
import { SharingPanel, type SharingClient } from "./SharingPanel";
import "./settings.css";

export interface SettingsClient extends FiltersClient, SharingClient {
  mailSettings(): Promise<MailSettings>;
  setSignature(signature: string): Promise<void>;
  setOutOfOffice(enabled: boolean, subject: string, message: string): Promise<void>;
  setOrgFooter(footer: string): Promise<void>;
}

export type SettingsSection = "general" | "filters" | "sharing" | "org";

export interface SettingsDialogProps {
  onClose: () => void;
  /** The account menu's administrator check: false while it is pending or when it failed. */
  isAdmin: boolean;
}

interface DialogProps extends SettingsDialogProps {
  client: SettingsClient;
}

interface StoredHtmlEditorProps {
  initialHtml: string;
  placeholder: string;
  label: string;
  onChange: (html: string) => void;
}

/**
 * The rich-text editor over a stored signature or footer, seeded once when its section is shown:
 * the user's own edits, reported back to the dialog, never re-seed it and so never move the caret.
 * An editor emptied by the user stores an empty text, so no blank lines end new messages.
 */
function StoredHtmlEditor({ initialHtml, placeholder, label, onChange }: StoredHtmlEditorProps) {
  const [seed] = useState(() => editableHtml(initialHtml));
  return (
    <RichTextEditor
      initialHtml={seed}
      placeholder={placeholder}
      label={label}
      onChange={(html) => onChange(storedHtml(html))}
    />
  );
}

/** The dialog over the session's client. */
export default function SettingsDialog(props: SettingsDialogProps) {
  const { client } = useWorkspace();
  return <SettingsDialogView {...props} client={client} />;
}

export function SettingsDialogView({ onClose, isAdmin, client }: DialogProps) {
  const t = useTexts();
  const [section, setSection] = useState<SettingsSection>("general");
  const [loaded, setLoaded] = useState(false);
  const [signature, setSignature] = useState("");
  const [orgFooter, setOrgFooter] = useState("");
  const [oooEnabled, setOooEnabled] = useState(false);
  const [oooSubject, setOooSubject] = useState("");
  const [oooMessage, setOooMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    client.mailSettings().then(
      (s) => {
        if (!live.current) return;
        setSignature(s.signature);
        setOrgFooter(s.orgFooter);
        setOooEnabled(s.outOfOffice.enabled);
        setOooSubject(s.outOfOffice.subject);
        setOooMessage(s.outOfOffice.message);
        setLoaded(true);
      },
      () => {
        if (live.current) setError(t.settingsLoadError);
      },
    );
    return () => {
      live.current = false;
    };
    // The settings are read once per opening, whatever the language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client]);

  /** What stops a save before anything is sent, and the section that shows it. */
  const refusal = (): [string, SettingsSection] | null => {
    if (oooEnabled && oooMessage.trim() === "") return [t.settingsOooNeedsMessage, "general"];
    if (tooLargeToStore(signature)) return [t.settingsSignatureTooLarge, "general"];
    if (isAdmin && tooLargeToStore(orgFooter)) return [t.settingsOrgFooterTooLarge, "org"];
    return null;
  };

  const save = async () => {
    const refused = refusal();
    if (refused) {
      setConfirmation(null);
      setError(refused[0]);
      setSection(refused[1]);
      return;
    }
    setSaving(true);
    setError(null);
    setConfirmation(null);
    const steps: SaveStep[] = [
      { label: t.settingsSignature, run: () => client.setSignature(signature) },
      {
        label: t.settingsOutOfOffice,
        run: () => client.setOutOfOffice(oooEnabled, oooSubject, oooMessage),
      },
    ];
    if (isAdmin)
      steps.push({ label: t.settingsOrgFooter, run: () => client.setOrgFooter(orgFooter) });
    const outcome = await runInOrder(steps);
    // Even a partial save changed something: open screens read the settings again.
    if (outcome.saved.length > 0) window.dispatchEvent(new Event(MAIL_SETTINGS_SAVED));
    if (!live.current) return;
    if (outcome.ok) {
      setConfirmation(t.settingsSaved);
    } else {
      const partly = outcome.saved.length
        ? ` ${t.settingsPartlySaved(outcome.saved.join(", "))}`
        : "";
      setError(t.settingsSaveError + partly);
    }
    setSaving(false);
  };

  const sections: { key: SettingsSection; label: string; Icon: typeof PenLine }[] = [
    { key: "general", label: t.settingsTabGeneral, Icon: PenLine },
    { key: "filters", label: t.settingsFilters, Icon: SlidersHorizontal },
    { key: "sharing", label: t.settingsSharing, Icon: Users },
  ];
  if (isAdmin) sections.push({ key: "org", label: t.settingsTabOrg, Icon: Building2 });
  const shown = section === "org" && !isAdmin ? "general" : section;

  return (
    <Dialog className="settings-dialog" label={t.settingsTitle} onClose={onClose}>
      <header className="settings-header">
        <SlidersHorizontal size={18} aria-hidden />
        <h2>{t.settingsTitle}</h2>
        <IconButton label={t.settingsClose} icon={X} size="sm" onClick={onClose} />
      </header>
      {!loaded && !error ? (
        <div className="settings-loading">
          <Spinner size={28} label={t.mailLoading} />
        </div>
      ) : (
        <div className="settings-body">
          <nav className="settings-nav" aria-label={t.settingsTitle}>
            {sections.map(({ key, label, Icon }) => (
              <button
                key={key}
                type="button"
                className={key === shown ? "settings-nav-item is-current" : "settings-nav-item"}
                aria-current={key === shown ? "page" : undefined}
                onClick={() => setSection(key)}
              >
                <Icon size={16} aria-hidden />
                {label}
              </button>
            ))}
          </nav>
          <div className="settings-content">
            {shown === "general" && (
              <>
                <section className="settings-block">
                  <h3>{t.settingsSignature}</h3>
                  <p className="settings-muted">{t.settingsSignatureHint}</p>
                  <div className="settings-card settings-card--editor">
                    <StoredHtmlEditor
                      initialHtml={signature}
                      placeholder={t.settingsSignatureHint}
                      label={t.settingsSignature}
                      onChange={setSignature}
                    />
                  </div>
                </section>
                <section className="settings-block">
                  <h3>{t.settingsOutOfOffice}</h3>
                  <div className="settings-card">
                    <label className="settings-switch-row">
                      <span>
                        <strong>{t.settingsOooToggle}</strong>
                        <span className="settings-muted">{t.settingsOutOfOfficeHint}</span>
                      </span>
                      <input
                        type="checkbox"
                        role="switch"
                        className="settings-switch"
                        checked={oooEnabled}
                        onChange={(e) => setOooEnabled(e.target.checked)}
                      />
                    </label>
                    {oooEnabled && (
                      <>
                        <input
                          type="text"
                          className="settings-input"
                          value={oooSubject}
                          placeholder={t.settingsOooSubjectPlaceholder}
                          aria-label={t.settingsOooSubjectPlaceholder}
                          onChange={(e) => setOooSubject(e.target.value)}
                        />
                        <textarea
                          className="settings-editor"
                          rows={4}
                          value={oooMessage}
                          placeholder={t.settingsOooMessagePlaceholder}
                          aria-label={t.settingsOooMessagePlaceholder}
                          onChange={(e) => setOooMessage(e.target.value)}
                        />
                      </>
                    )}
                  </div>
                </section>
              </>
            )}
            {shown === "filters" && (
              <section className="settings-block">
                <h3>{t.settingsFilters}</h3>
                <p className="settings-muted">{t.settingsFiltersHint}</p>
                <FiltersPanel client={client} />
              </section>
            )}
            {shown === "sharing" && (
              <section className="settings-block">
                <h3>{t.settingsSharing}</h3>
                <p className="settings-muted">{t.settingsSharingHint}</p>
                <SharingPanel client={client} />
              </section>
            )}
            {shown === "org" && (
              <section className="settings-block">
                <h3>{t.settingsOrgFooter}</h3>
                <p className="settings-muted">{t.settingsOrgFooterHint}</p>
                <div className="settings-card settings-card--editor">
                  <StoredHtmlEditor
                    initialHtml={orgFooter}
                    placeholder={t.settingsOrgFooterPlaceholder}
                    label={t.settingsOrgFooter}
                    onChange={setOrgFooter}
                  />
                </div>
              </section>
            )}
          </div>
        </div>
      )}
      <footer className="settings-footer">
        <div className="settings-message">
          {error ? (
            <span className="settings-error" role="alert">
              {error}
            </span>
          ) : confirmation ? (
            <span className="settings-confirmation">{confirmation}</span>
          ) : null}
        </div>
        <Button variant="ghost" onClick={onClose}>
          {t.settingsClose}
        </Button>
        <Button disabled={saving || !loaded} onClick={() => void save()}>
          {saving && <Spinner size={14} />}
          {t.settingsSave}
        </Button>
      </footer>
    </Dialog>
  );
}
