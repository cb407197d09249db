// How a console page holds a list that the server owns: loaded on opening, read again after
// every action (so the page shows what was stored, not what was sent), the previous list kept
// on screen while a reload runs, and an answer dropped when a newer load or leaving the page
// overtook it.
import { useCallback, useEffect, useRef, useState } from "react";
import { detailOf } from "./adminApi";

export interface ServerList<T> {
  /** The last list read; null before the first one arrived. */
  data: T[] | null;
  loading: boolean;
  /** The last load failed (with the server's explanation, if any). */
  failure: { detail?: string } | null;
  /** Loads again; resolves with the new list, or null when the load failed or was overtaken. */
  reload: () => Promise<T[] | null>;
  /** Lets the page change the shown list before the server answers (and the reload corrects it). */
  patch: (change: (list: T[]) => T[]) => void;
}

export function useServerList<T>(load: () => Promise<T[]>): ServerList<T> {
  const [data, setData] = useState<T[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<{ detail?: string } | null>(null);
  // Counts loads; an answer applies only while its load is still the newest.
  const [loads] = useState(() => ({ generation: 0 }));
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });

  const reload = useCallback(async (): Promise<T[] | null> => {
    const mine = ++loads.generation;
    setLoading(true);
    setFailure(null);
    try {
      const list = await loadRef.current();
      if (loads.generation !== mine) return null;
      setData(list);
      setLoading(false);
      return list;
    } catch (error) {
      if (loads.generation !== mine) return null;
      setFailure({ detail: detailOf(error) });
      setLoading(false);
      return null;
    }
  }, [loads]);

  useEffect(() => {
    void reload();
    return () => {
      loads.generation++;
    };
  }, [reload, loads]);

  const patch = useCallback((change: (list: T[]) => T[]) => {
    setData((list) => (list === null ? list : change(list)));
  }, []);

  return { data, loading, failure, reload, patch };
}
