import { useSyncExternalStore } from "react";
import { en, type Texts } from "./en";

/** The interface languages. */
export type LanguageCode = "en" | "fr";

export interface Language {
  code: LanguageCode;
  /** The language's own name, as the language selector shows it. */
  name: string;
}

/** The languages in the order of the language selector. */
export const LANGUAGES: readonly Language[] = [
  { code: "en", name: "English" },
  { code: "fr", name: "Français" },
];

/** Persistent-store key holding the chosen language. */
export const LOCALE_STORAGE_KEY = "kiv.locale";

/**
 * How each language's dictionary is fetched. English is the base every language overlays, so it
 * ships with the start-up script; the others are separate chunks, fetched only when chosen.
 */
const OVERLAY_LOADERS: Record<LanguageCode, () => Promise<Partial<Texts>>> = {
  en: async () => ({}),
  fr: async () => (await import("./fr")).fr,
};

/** The dictionaries fetched so far. */
const overlays: Partial<Record<LanguageCode, Partial<Texts>>> = { en: {} };
const pendingLoads = new Map<LanguageCode, Promise<void>>();

/** Fetches the dictionary of `code` once; later calls share the first fetch. */
export function loadLanguage(code: LanguageCode): Promise<void> {
  if (overlays[code]) return Promise.resolve();
  let pending = pendingLoads.get(code);
  if (!pending) {
    pending = OVERLAY_LOADERS[code]().then(
      (dictionary) => {
        overlays[code] = dictionary;
      },
      (failure: unknown) => {
        pendingLoads.delete(code);
        throw failure;
      },
    );
    pendingLoads.set(code, pending);
  }
  return pending;
}

/** Whether the dictionary of `code` has been fetched. */
export function isLanguageLoaded(code: LanguageCode): boolean {
  return overlays[code] !== undefined;
}

export function isLanguageCode(value: unknown): value is LanguageCode {
  return value === "en" || value === "fr";
}

/**
 * The English dictionary overlaid with the dictionary of `code` (English alone while that
 * dictionary has not been fetched).
 */
export function buildTexts(code: LanguageCode): Texts {
  return { ...en, ...overlays[code] };
}

/** The minimal key-value store the language store needs (localStorage fits). */
export interface PreferenceStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/**
 * The language to start with: a valid stored choice wins; otherwise French when the system's
 * preferred language starts with "fr", else English. A store that throws counts as empty.
 */
export function chooseStartLanguage(
  store: PreferenceStore | null | undefined,
  systemLanguage: string | null | undefined,
): LanguageCode {
  let stored: string | null = null;
  try {
    stored = store?.getItem(LOCALE_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  if (isLanguageCode(stored)) return stored;
  return (systemLanguage ?? "").slice(0, 2).toLowerCase() === "fr" ? "fr" : "en";
}

export interface LocaleStoreOptions {
  /** Where the choice is remembered; none means nothing is stored. */
  store?: PreferenceStore | null;
  /** The system's preferred interface language, e.g. "fr-CA". */
  systemLanguage?: string | null;
  /** The document whose language attribute follows the current language. */
  document?: Document | null;
}

type Listener = () => void;

/** The process-wide current language, its texts and the listeners to language changes. */
export class LocaleStore {
  private code: LanguageCode;
  private current: Texts;
  private readonly listeners = new Set<Listener>();
  private readonly store: PreferenceStore | null;
  private readonly doc: Document | null;
  /** The language asked for last; a switch applies once its dictionary is there. */
  private wanted: LanguageCode;
  /** Settles once the start language's dictionary is there (or could not be fetched). */
  readonly ready: Promise<void>;

  constructor(options: LocaleStoreOptions = {}) {
    this.store = options.store ?? null;
    this.doc = options.document ?? null;
    this.code = chooseStartLanguage(this.store, options.systemLanguage);
    this.wanted = this.code;
    this.current = buildTexts(this.code);
    this.applyDocumentLanguage();
    const start = this.code;
    this.ready = isLanguageLoaded(start)
      ? Promise.resolve()
      : loadLanguage(start).then(
          () => {
            if (this.code !== start) return;
            this.current = buildTexts(start);
            this.notify();
          },
          () => undefined,
        );
  }

  /** The current language code. */
  get language(): LanguageCode {
    return this.code;
  }

  /** The dictionary of the current language. */
  get texts(): Texts {
    return this.current;
  }

  /**
   * Switches the language, remembers it and tells every listener; same language: nothing. A
   * language whose dictionary is not there yet is fetched first and applies when it arrives
   * (unless another switch came in between); if it cannot be fetched the language stays.
   */
  setLanguage(code: LanguageCode): void {
    this.wanted = code;
    if (code === this.code) return;
    if (!isLanguageLoaded(code)) {
      loadLanguage(code).then(
        () => {
          if (this.wanted === code) this.setLanguage(code);
        },
        () => {
          if (this.wanted === code) this.wanted = this.code;
        },
      );
      return;
    }
    this.code = code;
    this.current = buildTexts(code);
    try {
      this.store?.setItem(LOCALE_STORAGE_KEY, code);
    } catch {
      // The choice still applies for this run.
    }
    this.applyDocumentLanguage();
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** Registers a listener called after each switch; returns its removal. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private applyDocumentLanguage(): void {
    this.doc?.documentElement.setAttribute("lang", this.code);
  }
}

function browserStore(): PreferenceStore | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The interface's language store. */
export const localeStore = new LocaleStore({
  store: browserStore(),
  systemLanguage: typeof navigator === "undefined" ? null : navigator.language,
  document: typeof document === "undefined" ? null : document,
});

/** The current texts; read them where they are shown. Usable outside components. */
export function currentTexts(): Texts {
  return localeStore.texts;
}

const subscribe = (listener: Listener) => localeStore.subscribe(listener);

/** The current texts, re-rendering the component when the language changes. */
export function useTexts(): Texts {
  return useSyncExternalStore(subscribe, () => localeStore.texts);
}

/** The current language with the means to change it and the list of languages. */
export function useLocale(): {
  language: LanguageCode;
  setLanguage: (code: LanguageCode) => void;
  languages: readonly Language[];
} {
  const language = useSyncExternalStore(subscribe, () => localeStore.language);
  return { language, setLanguage, languages: LANGUAGES };
}

/** Switches the interface language (see `LocaleStore.setLanguage`). */
export function setLanguage(code: LanguageCode): void {
  localeStore.setLanguage(code);
}
