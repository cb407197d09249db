import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { getDefaultSession } from "./defaultSession";
import type { Identity } from "./identity";
import type { BeforeSignOut, SessionCore } from "./sessionCore";

export type SessionStatus = "loading" | "anonymous" | "authenticated";

export interface AuthValue {
  status: SessionStatus;
  identity: Identity | null;
  signIn(username: string, password: string, otp?: string, remember?: boolean): Promise<void>;
  signOut(): Promise<void>;
  authorizedFetch(url: string, init?: RequestInit): Promise<Response>;
  /** Registers work that sign-out waits for (while the tokens are still valid). */
  addBeforeSignOut(task: BeforeSignOut): () => void;
  /** The server the session belongs to (the interface's `serverBaseUrl`). */
  baseUrl: string;
}

const AuthContext = createContext<AuthValue | null>(null);

export function AuthProvider({
  children,
  session,
}: {
  children: ReactNode;
  /** The token state to use; the interface's own by default. */
  session?: SessionCore;
}) {
  const core = useMemo(() => session ?? getDefaultSession(), [session]);
  const [status, setStatus] = useState<SessionStatus>("loading");
  const [identity, setIdentity] = useState<Identity | null>(null);

  useEffect(() => {
    let live = true;
    const unsubscribe = core.subscribe((event) => {
      if (!live) return;
      if (event.type === "identity") {
        setIdentity(event.identity);
      } else {
        setIdentity(null);
        setStatus("anonymous");
      }
    });
    setStatus("loading");
    void core.refresh().then((token) => {
      if (!live) return;
      setStatus(token === null ? "anonymous" : "authenticated");
    });
    return () => {
      live = false;
      unsubscribe();
    };
  }, [core]);

  // Stable across status changes, so clients built over `authorizedFetch` live as long as the
  // provider does.
  const actions = useMemo(
    () => ({
      signIn: async (username: string, password: string, otp?: string, remember = false) => {
        const who = await core.signIn(username, password, otp, remember);
        setIdentity(who);
        setStatus("authenticated");
      },
      signOut: () => core.signOut(),
      authorizedFetch: (url: string, init?: RequestInit) => core.authorizedFetch(url, init),
      addBeforeSignOut: (task: BeforeSignOut) => core.addBeforeSignOut(task),
      baseUrl: core.baseUrl,
    }),
    [core],
  );
  const value = useMemo<AuthValue>(
    () => ({ ...actions, status, identity }),
    [actions, status, identity],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (value === null) throw new Error("useAuth must be used within <AuthProvider>");
  return value;
}
