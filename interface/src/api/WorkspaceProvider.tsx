// One WorkspaceClient and one record store per signed-in session, made above everything that
// remounts (the language switch and the screens included), so that neither re-reads the JMAP
// session nor drops what was loaded.
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { useAuth } from "../session/AuthProvider";
import { WorkspaceClient } from "./client";
import { RecordStore } from "./recordStore";

export interface Workspace {
  client: WorkspaceClient;
  store: RecordStore;
  /** Per-session view state that screens keep over a remount (e.g. the selected folder). */
  views: Map<string, unknown>;
}

const WorkspaceContext = createContext<Workspace | null>(null);

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const { status, authorizedFetch, baseUrl } = useAuth();
  const signedIn = status === "authenticated";
  // A new session (after a sign-out or at a first sign-in) gets a new client and an empty store.
  const workspace = useMemo<Workspace | null>(
    () =>
      signedIn
        ? {
            client: new WorkspaceClient(authorizedFetch, baseUrl),
            store: new RecordStore(),
            views: new Map(),
          }
        : null,
    [signedIn, authorizedFetch, baseUrl],
  );
  return <WorkspaceContext.Provider value={workspace}>{children}</WorkspaceContext.Provider>;
}

/** The signed-in session's client and store; only screens behind the route guard use it. */
export function useWorkspace(): Workspace {
  const workspace = useContext(WorkspaceContext);
  if (workspace === null) throw new Error("useWorkspace needs a signed-in <WorkspaceProvider>");
  return workspace;
}

/** Re-renders the component whenever the store changes; returns the store's version. */
export function useStoreVersion(store: RecordStore): number {
  return useSyncExternalStore(store.subscribe, store.version);
}
