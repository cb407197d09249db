import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LANGUAGES,
  LOCALE_STORAGE_KEY,
  LocaleStore,
  chooseStartLanguage,
  localeStore,
  useLocale,
  useTexts,
  type PreferenceStore,
} from "./locale-store";

function memoryStore(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: vi.fn((key: string) => values.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => {
      values.set(key, value);
    }),
  };
}

const failingStore: PreferenceStore = {
  getItem: () => {
    throw new Error("storage unavailable");
  },
  setItem: () => {
    throw new Error("storage unavailable");
  },
};

describe("start language", () => {
  it.each([
    ["nothing stored, Canadian French system", null, "fr-CA", "fr"],
    ["nothing stored, French system in capitals", null, "FR", "fr"],
    ["nothing stored, German system", null, "de-DE", "en"],
    ["nothing stored, no system language", null, undefined, "en"],
    ["stored French wins over an English system", "fr", "en-US", "fr"],
    ["stored English wins over a French system", "en", "fr-FR", "en"],
    ["a stored unknown language is ignored", "de", "fr-BE", "fr"],
    ["a stored unknown language is ignored (English system)", "de", "en-GB", "en"],
  ])("%s", (_, stored, system, expected) => {
    const store = memoryStore(stored ? { [LOCALE_STORAGE_KEY]: stored } : {});
    expect(chooseStartLanguage(store, system)).toBe(expected);
  });

  it("treats a failing store as empty", () => {
    expect(chooseStartLanguage(failingStore, "fr-FR")).toBe("fr");
    expect(new LocaleStore({ store: failingStore, systemLanguage: "it" }).language).toBe("en");
  });

  it("sets the document language at start", () => {
    const doc = document.implementation.createHTMLDocument("x");
    new LocaleStore({ systemLanguage: "fr-CH", document: doc });
    expect(doc.documentElement.getAttribute("lang")).toBe("fr");
  });
});

describe("LocaleStore", () => {
  it("switches, remembers, sets the document language and tells subscribers", () => {
    const store = memoryStore();
    const doc = document.implementation.createHTMLDocument("x");
    const locale = new LocaleStore({ store, systemLanguage: "en-US", document: doc });
    const listener = vi.fn(() => locale.texts.signOut);
    locale.subscribe(listener);

    locale.setLanguage("fr");

    expect(locale.language).toBe("fr");
    expect(locale.texts.signOut).toBe("Se déconnecter");
    expect(store.values.get(LOCALE_STORAGE_KEY)).toBe("fr");
    expect(doc.documentElement.getAttribute("lang")).toBe("fr");
    expect(listener).toHaveBeenCalledOnce();
    expect(listener).toHaveLastReturnedWith("Se déconnecter");
  });

  it("does nothing when the current language is chosen again", () => {
    const store = memoryStore();
    const locale = new LocaleStore({ store, systemLanguage: "en" });
    const listener = vi.fn();
    locale.subscribe(listener);

    locale.setLanguage("en");

    expect(store.setItem).not.toHaveBeenCalled();
    expect(listener).not.toHaveBeenCalled();
  });

  it("starts in the language chosen before a restart", () => {
    const store = memoryStore();
    new LocaleStore({ store, systemLanguage: "en-US" }).setLanguage("fr");
    expect(new LocaleStore({ store, systemLanguage: "en-US" }).language).toBe("fr");
  });

  it("still switches when the store refuses to write", () => {
    const locale = new LocaleStore({ store: failingStore, systemLanguage: "en" });
    locale.setLanguage("fr");
    expect(locale.texts.mailNoSubject).toBe("(sans objet)");
  });

  it("stops calling a listener after unsubscribing", () => {
    const locale = new LocaleStore({ systemLanguage: "en" });
    const listener = vi.fn();
    const unsubscribe = locale.subscribe(listener);
    unsubscribe();
    locale.setLanguage("fr");
    expect(listener).not.toHaveBeenCalled();
  });

  it("lists the languages in menu order by their own names", () => {
    expect(LANGUAGES).toEqual([
      { code: "en", name: "English" },
      { code: "fr", name: "Français" },
    ]);
  });
});

describe("hooks", () => {
  afterEach(() => {
    cleanup();
    act(() => localeStore.setLanguage("en"));
  });

  function Probe() {
    const t = useTexts();
    const { language } = useLocale();
    return (
      <p>
        {language}: {t.signOut}
      </p>
    );
  }

  it("re-render with the new language's texts", () => {
    act(() => localeStore.setLanguage("en"));
    render(<Probe />);
    expect(screen.getByText("en: Sign out")).toBeTruthy();

    act(() => localeStore.setLanguage("fr"));

    expect(screen.getByText("fr: Se déconnecter")).toBeTruthy();
  });
});
