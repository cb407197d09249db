// The home screen's controller: reads each source once when the screen opens, again when the
// change stream reports a change, and drops answers that arrive after the screen was left.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CalendarEvent } from "../api/calendar";
import type { HomeRow, HomeSource } from "./homeApi";
import { agendaRange, inboxOf, ROWS_READ } from "./homeRules";

export type AgendaState =
  { status: "loading" } | { status: "ready"; events: CalendarEvent[] } | { status: "failed" };

export interface HomeData {
  /** True until the first mail and documents reads are done. */
  loading: boolean;
  /** The inbox's unread count; undefined until known. */
  unread: number | undefined;
  /** The number of documents; undefined until known. */
  documents: number | undefined;
  recent: HomeRow[];
  starred: HomeRow[];
  agenda: AgendaState;
}

const INITIAL: HomeData = {
  loading: true,
  unread: undefined,
  documents: undefined,
  recent: [],
  starred: [],
  agenda: { status: "loading" },
};

export interface HomeController extends HomeData {
  /** Reads the mailboxes and both lists again (a message arrived, one was read, ...). */
  reloadMail(): void;
  reloadAgenda(): void;
}

export function useHomeData(source: HomeSource, now: () => Date): HomeController {
  const [data, setData] = useState<HomeData>(INITIAL);
  const alive = useRef(true);
  // Each read carries a number; only the newest one's answer is kept.
  const mailRead = useRef(0);
  const agendaRead = useRef(0);
  const documentsKnown = useRef(false);
  const clock = useRef(now);
  clock.current = now;

  const loadMail = useCallback(
    async (withDocuments: boolean) => {
      const read = ++mailRead.current;
      const current = () => alive.current && read === mailRead.current;
      let inboxId: string | undefined;
      try {
        const boxes = await source.mailboxes();
        const inbox = inboxOf(boxes);
        inboxId = inbox?.id;
        if (current()) setData((d) => ({ ...d, unread: inbox?.unreadEmails ?? 0 }));
      } catch {
        // silent: the figure shows 0 once loading ends
      }
      const [recent, starred, documents] = await Promise.all([
        inboxId === undefined
          ? Promise.resolve<HomeRow[]>([])
          : source.emailHeaders(inboxId, ROWS_READ).catch(() => [] as HomeRow[]),
        source.flaggedHeaders(ROWS_READ).catch(() => [] as HomeRow[]),
        withDocuments
          ? source.listDocs().then(
              (docs) => docs.length,
              () => 0,
            )
          : Promise.resolve(undefined),
      ]);
      if (!current()) return;
      if (documents !== undefined) documentsKnown.current = true;
      setData((d) => ({
        ...d,
        loading: false,
        recent,
        starred,
        documents: documents ?? d.documents,
      }));
    },
    [source],
  );

  const loadAgenda = useCallback(async () => {
    const read = ++agendaRead.current;
    const { from, to } = agendaRange(clock.current());
    let agenda: AgendaState;
    try {
      agenda = {
        status: "ready",
        events: await source.calendarEvents(from.toISOString(), to.toISOString()),
      };
    } catch {
      agenda = { status: "failed" };
    }
    if (alive.current && read === agendaRead.current) setData((d) => ({ ...d, agenda }));
  }, [source]);

  useEffect(() => {
    alive.current = true;
    void loadMail(true);
    void loadAgenda();
    return () => {
      alive.current = false;
    };
  }, [loadMail, loadAgenda]);

  // The documents are read again only when the first read was overtaken by a change.
  const reloadMail = useCallback(() => void loadMail(!documentsKnown.current), [loadMail]);
  const reloadAgenda = useCallback(() => void loadAgenda(), [loadAgenda]);
  return { ...data, reloadMail, reloadAgenda };
}
