import { Suspense, type ReactNode } from "react";
import { useTexts } from "../i18n/locale-store";
import { Spinner } from "../kit/Spinner";
import "./frame.css";

/** A screen whose code is a separate chunk: the spinner shows while the chunk loads. */
export function LazyScreen({ children }: { children: ReactNode }) {
  const t = useTexts();
  return (
    <Suspense
      fallback={
        <div className="frame-loading">
          <Spinner size={28} label={t.mailLoading} />
        </div>
      }
    >
      {children}
    </Suspense>
  );
}
