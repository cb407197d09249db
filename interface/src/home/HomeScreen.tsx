// The home dashboard as a view: everything it shows comes in as properties, and every click is
// reported as the path to open.
import {
  ArrowRight,
  CalendarDays,
  CalendarPlus,
  FilePlus,
  FileText,
  Mail,
  MessageCircle,
  MessageSquarePlus,
  PenSquare,
  Sparkles,
  Star,
  Upload,
} from "lucide-react";
import { useId, useRef, type KeyboardEvent, type MouseEvent } from "react";
import type { CalendarEvent } from "../api/calendar";
import type { Texts } from "../i18n/en";
import { Button } from "../kit/Button";
import type { Icon } from "../kit/Icon";
import { formatShortDate } from "../kit/formatShortDate";
import { isUnread } from "../kit/isUnread";
import { Logo } from "../kit/Logo";
import { senderLabel } from "../kit/senderLabel";
import { Spinner } from "../kit/Spinner";
import { subjectLabel } from "../kit/subjectLabel";
import type { HomeRow } from "./homeApi";
import { agendaPathFor, type HomeTab } from "./homeRules";
import "./home.css";

export interface HomeScreenProps {
  texts: Texts;
  locale: string;
  now: Date;
  /** The whole greeting line: "Good morning, Bob". */
  greeting: string;
  loading: boolean;
  unread: number | undefined;
  documents: number | undefined;
  /** Events in the next seven days; "unavailable" when the agenda cannot be read. */
  upcoming: number | "unavailable" | undefined;
  /** Today's events; "unavailable" when the agenda cannot be read, undefined while it loads. */
  today: CalendarEvent[] | "unavailable" | undefined;
  tab: HomeTab;
  rows: HomeRow[];
  onTab(tab: HomeTab): void;
  onNavigate(path: string): void;
}

const TABS: HomeTab[] = ["recent", "starred", "unread"];

export function HomeScreen(props: HomeScreenProps) {
  const { texts: t, loading, onNavigate } = props;
  const figure = (value: number | undefined) =>
    value === undefined ? (loading ? "—" : "0") : String(value);
  const upcoming =
    props.upcoming === "unavailable"
      ? t.homeComingSoonShort
      : props.upcoming === undefined
        ? "—"
        : String(props.upcoming);
  return (
    <div className="home">
      <header className="home-header">
        <div className="home-header-text">
          <h1 className="home-greeting">
            <span className="home-greeting-text">{props.greeting}</span>
            <Logo size={28} />
          </h1>
          <p className="home-welcome">{t.homeWelcome}</p>
        </div>
        <Button icon={PenSquare} onClick={() => onNavigate("/mail")}>
          {t.homeCompose}
        </Button>
      </header>

      <ul className="home-figures">
        <FigureCard
          accented
          Icon={Mail}
          value={figure(props.unread)}
          label={t.homeStatUnreadEmails}
          action={t.homeGoToMail}
          onClick={() => onNavigate("/mail")}
        />
        <FigureCard
          Icon={CalendarDays}
          value={upcoming}
          label={t.homeStatEvents}
          action={t.homeViewAgenda}
          onClick={() => onNavigate("/agenda")}
        />
        <FigureCard
          Icon={MessageCircle}
          value={t.homeComingSoonShort}
          label={t.homeStatMessages}
          action={t.homeOpenChat}
          onClick={() => onNavigate("/chat")}
        />
        <FigureCard
          Icon={FileText}
          value={figure(props.documents)}
          label={t.homeStatFiles}
          action={t.homeOpenDrive}
          onClick={() => onNavigate("/drive")}
        />
      </ul>

      <div className="home-grid">
        <MessagesCard {...props} />
        <div className="home-side">
          <section className="home-card" aria-labelledby="home-quick-title">
            <h2 id="home-quick-title" className="home-card-title">
              {t.homeQuickActions}
            </h2>
            <div className="home-quick">
              <QuickAction Icon={PenSquare} label={t.homeCompose} path="/mail" go={onNavigate} />
              <QuickAction
                Icon={CalendarPlus}
                label={t.homeCreateEvent}
                path="/agenda"
                go={onNavigate}
              />
              <QuickAction
                Icon={MessageSquarePlus}
                label={t.homeStartChat}
                path="/chat"
                go={onNavigate}
              />
              <QuickAction Icon={Upload} label={t.homeUploadFile} path="/drive" go={onNavigate} />
              <QuickAction Icon={FilePlus} label={t.homeCreateDoc} path="/drive" go={onNavigate} />
            </div>
          </section>
          <TodayCard {...props} />
        </div>
      </div>

      <section className="home-ask" aria-labelledby="home-ask-title">
        <Logo size={40} onDark />
        <div className="home-ask-text">
          <h2 id="home-ask-title">{t.homeAskTitle}</h2>
          <p>{t.homeAskBody}</p>
        </div>
        <Button icon={Sparkles} onClick={() => onNavigate("/mail")}>
          {t.homeAskCta}
        </Button>
      </section>
    </div>
  );
}

function FigureCard(props: {
  Icon: Icon;
  value: string;
  label: string;
  action: string;
  accented?: boolean;
  onClick(): void;
}) {
  const { Icon } = props;
  return (
    <li>
      <button
        type="button"
        className={`home-figure${props.accented ? " home-figure--accented" : ""}`}
        onClick={props.onClick}
      >
        <span className="home-figure-icon">
          <Icon size={20} aria-hidden />
        </span>
        <span className="home-figure-value">{props.value}</span>
        <span className="home-figure-label">{props.label}</span>
        <span className="home-figure-action">
          {props.action}
          <ArrowRight size={14} aria-hidden />
        </span>
      </button>
    </li>
  );
}

function QuickAction(props: { Icon: Icon; label: string; path: string; go(path: string): void }) {
  const { Icon } = props;
  return (
    <button type="button" className="home-quick-action" onClick={() => props.go(props.path)}>
      <Icon size={16} aria-hidden />
      <span>{props.label}</span>
    </button>
  );
}

function MessagesCard({
  texts: t,
  locale,
  now,
  loading,
  tab,
  rows,
  onTab,
  onNavigate,
}: HomeScreenProps) {
  const ids = useId();
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const labels: Record<HomeTab, string> = {
    recent: t.homeRecent,
    starred: t.homeStarred,
    unread: t.homeUnread,
  };
  const onKey = (event: KeyboardEvent, index: number) => {
    const moves: Record<string, number> = {
      ArrowRight: 1,
      ArrowLeft: -1,
      Home: -index,
      End: TABS.length - 1 - index,
    };
    const step = moves[event.key] ?? 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + TABS.length) % TABS.length;
    onTab(TABS[next]);
    tabRefs.current[next]?.focus();
  };
  const viewAll = (event: MouseEvent) => {
    event.preventDefault();
    onNavigate("/mail");
  };
  return (
    <section className="home-card home-messages" aria-label={t.homeInboxLabel}>
      <div className="home-tabs-bar">
        <div role="tablist" className="home-tabs" aria-label={t.homeInboxLabel}>
          {TABS.map((name, index) => (
            <button
              key={name}
              ref={(el) => {
                tabRefs.current[index] = el;
              }}
              type="button"
              role="tab"
              id={`${ids}-${name}`}
              aria-selected={tab === name}
              aria-controls={`${ids}-panel`}
              tabIndex={tab === name ? 0 : -1}
              className="home-tab"
              onClick={() => onTab(name)}
              onKeyDown={(e) => onKey(e, index)}
            >
              {labels[name]}
            </button>
          ))}
        </div>
        <a href="/mail" className="home-view-all" onClick={viewAll}>
          {t.homeViewAll}
        </a>
      </div>
      <div
        role="tabpanel"
        id={`${ids}-panel`}
        aria-labelledby={`${ids}-${tab}`}
        className="home-panel"
      >
        {loading ? (
          <div className="home-panel-note">
            <Spinner />
          </div>
        ) : rows.length === 0 ? (
          <p className="home-panel-note">{t.homeNoRecent}</p>
        ) : (
          <ul className="home-rows">
            {rows.map((row) => (
              <li key={row.id}>
                <MessageRow
                  row={row}
                  now={now}
                  locale={locale}
                  onOpen={() => onNavigate("/mail")}
                />
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}

function MessageRow(props: { row: HomeRow; now: Date; locale: string; onOpen(): void }) {
  const { row } = props;
  const unread = isUnread(row);
  const flagged = row.keywords?.["$flagged"] === true;
  const RowIcon = flagged ? Star : Mail;
  return (
    <button
      type="button"
      className={`home-row${unread ? " home-row--unread" : ""}`}
      onClick={props.onOpen}
    >
      <span className={`home-row-icon${flagged ? " home-row-icon--flagged" : ""}`}>
        <RowIcon size={16} aria-hidden />
      </span>
      <span className="home-row-text">
        <span className="home-row-subject">{subjectLabel(row)}</span>
        <span className="home-row-sender">{senderLabel(row)}</span>
      </span>
      <span className="home-row-end">
        <span className="home-row-date">
          {formatShortDate(row.receivedAt, props.now, { locale: props.locale })}
        </span>
        {unread && <span className="home-row-dot" aria-hidden />}
      </span>
    </button>
  );
}

function TodayCard({ texts: t, locale, now, today, onNavigate }: HomeScreenProps) {
  const time = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" });
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return (
    <section className="home-card home-today" aria-labelledby="home-today-title">
      <h2 id="home-today-title" className="home-card-title">
        <CalendarDays size={18} aria-hidden />
        {t.homeToday}
      </h2>
      {today === undefined ? (
        <div className="home-panel-note">
          <Spinner />
        </div>
      ) : today === "unavailable" ? (
        <p className="home-today-note">{t.homeAgendaComingSoon}</p>
      ) : today.length === 0 ? (
        <p className="home-today-note">{t.homeNoEventsToday}</p>
      ) : (
        <ul className="home-events">
          {today.map((event) => (
            <li key={`${event.id}-${event.recurrenceId ?? ""}`}>
              <button
                type="button"
                className="home-event"
                onClick={() => onNavigate(agendaPathFor(startOfToday))}
              >
                <span className="home-event-time">
                  {event.allDay
                    ? t.agendaAllDay
                    : Date.parse(event.startsAt) < startOfToday.getTime()
                      ? `…–${time.format(new Date(event.endsAt))}`
                      : time.format(new Date(event.startsAt))}
                </span>
                <span className="home-event-title">{event.summary}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
