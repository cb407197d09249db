// The Overview: four figure tiles and a card for each section to manage. A figure whose source
// failed reads "—" with "Couldn't load" under it rather than a count it does not know.
import { useEffect, useState } from "react";
import { Link } from "react-router-dom";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { ConsolePage } from "../../kit/ConsolePage";
import { formatSize } from "../../kit/formatSize";
import { SECTIONS, sectionPath } from "../sections";
import { overviewFigures, type OverviewFigures, type OverviewSources } from "./overviewFigures";

const UNKNOWN = "—";

interface TileProps {
  value: string;
  label: string;
  hint?: { text: string; tone: "pass" | "warn" | "muted" };
}

function Tile({ value, label, hint }: TileProps) {
  return (
    <li className="admin-tile">
      <span className="admin-tile-value">{value}</span>
      <span className="admin-tile-label">{label}</span>
      {hint && <span className={`admin-tile-hint admin-tile-hint--${hint.tone}`}>{hint.text}</span>}
    </li>
  );
}

export function OverviewPage({ api }: { api: OverviewSources }) {
  const t = useTexts();
  const { language } = useLocale();
  const [figures, setFigures] = useState<OverviewFigures | null>(null);

  useEffect(() => {
    let live = true;
    void overviewFigures(api).then((result) => {
      if (live) setFigures(result);
    });
    return () => {
      live = false;
    };
  }, [api]);

  const unknown = { text: t.overviewUnavailable, tone: "muted" as const };
  const tiles = (f: OverviewFigures) => {
    const d = f.deliverability;
    return (
      <ul className="admin-tiles">
        <Tile
          value={f.users === null ? UNKNOWN : String(f.users)}
          label={t.overviewUsers}
          hint={f.users === null ? unknown : undefined}
        />
        <Tile
          value={f.storageBytes === null ? UNKNOWN : formatSize(f.storageBytes, language)}
          label={t.overviewStorage}
          hint={f.storageBytes === null ? unknown : undefined}
        />
        <Tile
          value={d === null || d.total === 0 ? UNKNOWN : `${d.pass}/${d.total}`}
          label={t.overviewDeliverability}
          hint={
            d === null || d.total === 0
              ? undefined
              : d.pass === d.total
                ? { text: t.overviewDeliverOk, tone: "pass" }
                : { text: t.overviewDeliverAttention, tone: "warn" }
          }
        />
        <Tile
          value={f.aiEnabled === null ? UNKNOWN : f.aiEnabled ? t.overviewOn : t.overviewOff}
          label={t.overviewAi}
          hint={f.aiEnabled === null ? unknown : undefined}
        />
      </ul>
    );
  };

  return (
    <ConsolePage
      title={t.adminOverview}
      intro={t.adminOverviewIntro}
      state={figures === null ? { kind: "loading" } : { kind: "ready" }}
    >
      {figures && tiles(figures)}
      <h2 className="admin-subheading">{t.overviewManage}</h2>
      <ul className="admin-cards">
        {SECTIONS.filter((s) => s.card).map((section) => (
          <li key={section.id}>
            <Link to={sectionPath(section.id)} className="admin-card">
              <span className="admin-card-icon">
                <section.Icon size={20} aria-hidden />
              </span>
              <span className="admin-card-text">
                <span className="admin-card-name">{section.label(t)}</span>
                <span className="admin-card-intro">{section.intro(t)}</span>
              </span>
            </Link>
          </li>
        ))}
      </ul>
    </ConsolePage>
  );
}
