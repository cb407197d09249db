import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { UpdateCheck } from "../host/update-check";
import { App } from "./App";

/**
 * Starts the interface in the page's "root" element. The language store and the transport are
 * chosen when their modules load, before this runs.
 */
export function boot(doc: Document = document): void {
  const root = doc.getElementById("root");
  if (!root) throw new Error("index.html must provide a #root element");
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // Inside the desktop host only; never awaited.
  UpdateCheck();
}
