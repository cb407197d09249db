// The "/home" route: the dashboard over the session's workspace client and identity.
import { useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import type { CalendarEvent } from "../api/calendar";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useLocale, useTexts } from "../i18n/locale-store";
import { useAuth } from "../session/AuthProvider";
import { homeSource, type HomeSource } from "./homeApi";
import { HomeScreen } from "./HomeScreen";
import {
  firstName,
  greeting,
  rowsOf,
  todaysEvents,
  upcomingCount,
  type HomeTab,
} from "./homeRules";
import { useHomeChanges, type ChangeSource } from "./useHomeChanges";
import { useHomeData, type AgendaState } from "./useHomeData";

export interface HomeViewProps {
  source: HomeSource;
  changes?: ChangeSource;
  identity: { name?: string | null; email?: string | null } | null;
  onNavigate(path: string): void;
  /** The clock; the wall clock in the product. */
  now?: () => Date;
}

/** The dashboard's controller: its reads, its change follower and the selected tab. */
export function HomeView({
  source,
  changes,
  identity,
  onNavigate,
  now = () => new Date(),
}: HomeViewProps) {
  const t = useTexts();
  const { language } = useLocale();
  const data = useHomeData(source, now);
  useHomeChanges(changes, data.reloadMail, data.reloadAgenda);
  const [tab, setTab] = useState<HomeTab>("recent");
  const moment = now();
  return (
    <HomeScreen
      texts={t}
      locale={language}
      now={moment}
      greeting={greeting(t, moment.getHours(), firstName(identity))}
      loading={data.loading}
      unread={data.unread}
      documents={data.documents}
      upcoming={agendaFigure(data.agenda, (events) => upcomingCount(events, moment))}
      today={agendaFigure(data.agenda, (events) => todaysEvents(events, moment))}
      tab={tab}
      rows={rowsOf(tab, data.recent, data.starred)}
      onTab={setTab}
      onNavigate={onNavigate}
    />
  );
}

function agendaFigure<T>(
  agenda: AgendaState,
  read: (events: CalendarEvent[]) => T,
): T | "unavailable" | undefined {
  if (agenda.status === "failed") return "unavailable";
  if (agenda.status === "loading") return undefined;
  return read(agenda.events);
}

export default function HomePage() {
  const { client } = useWorkspace();
  const { identity } = useAuth();
  const navigate = useNavigate();
  const source = useMemo(() => homeSource(client), [client]);
  return <HomeView source={source} changes={client} identity={identity} onNavigate={navigate} />;
}
