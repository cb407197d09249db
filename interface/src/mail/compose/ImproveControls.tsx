// The compose footer's AI controls: "Improve" (with a spinner while the rewrite runs) and, after a
// rewrite, the button that brings the user's own text back.
import { Sparkles, Undo2 } from "lucide-react";
import { useTexts } from "../../i18n/locale-store";
import { Spinner } from "../../kit/Spinner";
import type { Improve } from "./useImprove";
import "./improve.css";

export function ImproveControls({ improve }: { improve: Improve }) {
  const t = useTexts();
  if (!improve.available) return null;
  return (
    <>
      <button
        type="button"
        className="compose__improve"
        disabled={improve.busy}
        onClick={improve.improve}
      >
        {improve.busy ? (
          <Spinner size={14} label={t.improve} />
        ) : (
          <Sparkles size={14} aria-hidden />
        )}
        {t.improve}
      </button>
      {improve.canUndo && (
        <button
          type="button"
          className="compose__improve"
          title={t.improveDone}
          onClick={improve.undo}
        >
          <Undo2 size={14} aria-hidden />
          {t.improveUndo}
        </button>
      )}
    </>
  );
}
