import { describe, expect, it, vi } from "vitest";

/** A fresh copy of the language store's module, with no dictionary but English fetched. */
async function freshModule() {
  vi.resetModules();
  return import("./locale-store");
}

describe("dictionaries load when their language is chosen", () => {
  it("a French start shows French once its dictionary has arrived", async () => {
    const { LocaleStore, isLanguageLoaded } = await freshModule();
    expect(isLanguageLoaded("fr")).toBe(false);
    const store = new LocaleStore({ systemLanguage: "fr-FR" });
    const listener = vi.fn();
    store.subscribe(listener);
    await store.ready;
    expect(store.language).toBe("fr");
    expect(store.texts.signInButton).toBe("Se connecter");
    expect(listener).toHaveBeenCalled();
  });

  it("switching to French applies after the fetch; the English start fetched nothing", async () => {
    const { LocaleStore, isLanguageLoaded } = await freshModule();
    const store = new LocaleStore({ systemLanguage: "en-GB" });
    await store.ready;
    expect(isLanguageLoaded("fr")).toBe(false);
    const switched = new Promise<void>((resolve) => store.subscribe(resolve));
    store.setLanguage("fr");
    expect(store.language).toBe("en");
    await switched;
    expect(store.language).toBe("fr");
    expect(store.texts.signInButton).toBe("Se connecter");
  });
});
