// The mail page's side of writing and sending: which compose window is open, the message that
// waits out its undo window, scheduled sends, and the guarantees that a waiting message is never
// lost (leaving the screen sends it, signing out sends it first and waits, closing the window
// asks).
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { WorkspaceClient } from "../../api/client";
import { MAIL_SETTINGS_SAVED } from "../../api/mailSettings";
import { takePendingCompose } from "../../host/launch";
import type { Texts } from "../../i18n/en";
import type { ComposeContext, QueuedSend } from "./composeContext";
import { scheduleLabel } from "./composeRules";
import { SendQueue, realTimers, type Timers } from "./sendQueue";
import "./undoToast.css";

export interface MailSendingOptions {
  client: WorkspaceClient;
  texts: Texts;
  language: string;
  /** Shows a line in the page's toast. */
  toast: (text: string) => void;
  /** Reloads the list and the folder trees. */
  reload: () => void;
  /** Reloads the open conversation, if any. */
  reloadThread: () => void;
  /** Registers work that sign-out waits for. */
  addBeforeSignOut: (task: () => Promise<void>) => () => void;
  timers?: Timers;
}

export interface MailSettings {
  signature: string;
  orgFooter: string;
}

export interface MailSending {
  context: ComposeContext | null;
  /** Changes with each opening: a new context is a new window. */
  serial: number;
  open: (context: ComposeContext) => void;
  close: () => void;
  onQueueSend: (q: QueuedSend) => void;
  onScheduleSend: (q: QueuedSend & { sendAt: number }) => void;
  settings: MailSettings;
  sendable: string[];
  /** Whether the undo toast is up (the page's own toast waits meanwhile). */
  pending: boolean;
  /** The undo toast, to be placed by the page. */
  undoToast: ReactNode;
}

export function useMailSending(options: MailSendingOptions): MailSending {
  const latest = useRef(options);
  latest.current = options;
  const { client, texts } = options;
  const [{ context, serial }, setOpened] = useState<{
    context: ComposeContext | null;
    serial: number;
  }>({ context: null, serial: 0 });
  const setContext = useCallback(
    (next: ComposeContext | null) =>
      setOpened((old) => ({ context: next, serial: next === null ? old.serial : old.serial + 1 })),
    [],
  );
  const [pending, setPending] = useState<QueuedSend | null>(null);
  const [settings, setSettings] = useState<MailSettings>({ signature: "", orgFooter: "" });
  const [sendable, setSendable] = useState<string[]>([]);
  const live = useRef(true);

  const queue = useMemo(
    () =>
      new SendQueue(
        {
          submit: (q) => latest.current.client.submitEmail(q.emailId, q.fromEmail, q.rcpts),
          onPending: (q) => live.current && setPending(q),
          onSent: () => {
            if (!live.current) return;
            latest.current.toast(latest.current.texts.composeSent);
            latest.current.reload();
            latest.current.reloadThread();
          },
          onFailed: () =>
            live.current && latest.current.toast(latest.current.texts.composeSendError),
          onUndone: () => {
            if (!live.current) return;
            latest.current.toast(latest.current.texts.composeSendUndone);
            latest.current.reload();
          },
        },
        options.timers ?? realTimers,
      ),
    // One queue per visit of the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    live.current = true;
    let open = true;
    void client.sendableAddresses().then(
      (list) => open && setSendable(list),
      () => undefined,
    );
    const loadSettings = () =>
      void client
        .sendJson("GET", "/settings/mail", undefined, "settings")
        .then((res) => res.json() as Promise<Partial<MailSettings>>)
        .then(
          (answer) =>
            open &&
            setSettings({
              signature: typeof answer?.signature === "string" ? answer.signature : "",
              orgFooter: typeof answer?.orgFooter === "string" ? answer.orgFooter : "",
            }),
          () => undefined,
        );
    loadSettings();
    // A signature saved in the settings dialog goes into the next new message.
    window.addEventListener(MAIL_SETTINGS_SAVED, loadSettings);
    // A mailto address the program was started with becomes a new message. The hand-over has
    // no Cc or Bcc: copies join To, and blind copies are left out rather than shown to all.
    const fields = takePendingCompose();
    if (fields)
      setContext({
        mode: "new",
        to: [...fields.to, ...fields.cc].map((email) => ({ name: null, email })),
        subject: fields.subject,
        body: fields.body,
      });
    const unregister = latest.current.addBeforeSignOut(() => queue.flush());
    return () => {
      open = false;
      live.current = false;
      window.removeEventListener(MAIL_SETTINGS_SAVED, loadSettings);
      unregister();
      // Leaving the mail screen sends a waiting message at once.
      void queue.flush();
    };
  }, [client, queue, setContext]);

  // Closing the window while a message waits asks first.
  useEffect(() => {
    if (!pending) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = latest.current.texts.composeLeaveWhileSending;
      return latest.current.texts.composeLeaveWhileSending;
    };
    // A window closed anyway still gets the message out when the page has a moment.
    const onPageHide = () => void queue.flush();
    window.addEventListener("beforeunload", onBeforeUnload);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      window.removeEventListener("beforeunload", onBeforeUnload);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [pending, queue]);

  const close = useCallback(() => setContext(null), [setContext]);

  const onQueueSend = useCallback(
    (q: QueuedSend) => {
      setContext(null);
      queue.queue(q);
    },
    [queue, setContext],
  );

  const onScheduleSend = useCallback(
    (q: QueuedSend & { sendAt: number }) => {
      setContext(null);
      const { client: c, texts: t, language } = latest.current;
      c.scheduleSend(q.emailId, q.fromEmail, q.rcpts, q.sendAt).then(
        () => {
          if (!live.current) return;
          latest.current.toast(t.mailScheduled(scheduleLabel(new Date(q.sendAt * 1000), language)));
          latest.current.reload();
        },
        () => {
          if (!live.current) return;
          latest.current.toast(t.scheduleError);
          latest.current.reload();
        },
      );
    },
    [setContext],
  );

  const undoToast = pending ? (
    <div className="mail-undo-toast" role="status">
      <span>{texts.composeUndoWindow}</span>
      <button type="button" onClick={() => queue.undo()}>
        {texts.composeUndoSend}
      </button>
    </div>
  ) : null;

  return {
    context,
    serial,
    open: setContext,
    close,
    onQueueSend,
    onScheduleSend,
    settings,
    sendable,
    pending: pending !== null,
    undoToast,
  };
}
