import { beforeEach, describe, expect, test } from "vitest";
import { RefreshTokenStore, refreshTokenKey } from "./refreshTokenStore";
import {
  EncryptedStorageSlot,
  FallbackSlot,
  KeyringSlot,
  memoryKeyVault,
  type Keyring,
} from "./secretSlots";

const secret = "rt-0123456789-very-secret";

function browserStore(vault = memoryKeyVault()) {
  return new RefreshTokenStore(
    new EncryptedStorageSlot(() => localStorage, refreshTokenKey, vault),
    new FallbackSlot(new EncryptedStorageSlot(() => sessionStorage, refreshTokenKey, vault)),
  );
}

class MapKeyring implements Keyring {
  readonly entries = new Map<string, string>();
  async get(key: string) {
    return this.entries.get(key) ?? null;
  }
  async set(key: string, value: string) {
    this.entries.set(key, value);
  }
  async delete(key: string) {
    this.entries.delete(key);
  }
}

const unreachableKeyring: Keyring = {
  get: () => Promise.reject(new Error("no keyring")),
  set: () => Promise.reject(new Error("no keyring")),
  delete: () => Promise.reject(new Error("no keyring")),
};

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("browser stores", () => {
  test.each([
    [true, () => localStorage, () => sessionStorage],
    [false, () => sessionStorage, () => localStorage],
  ])("remember %s keeps only ciphertext in one store", async (remember, holder, other) => {
    const store = browserStore();
    await store.write(secret, remember);
    const stored = holder().getItem(refreshTokenKey);
    expect(stored).not.toBeNull();
    expect(stored).not.toContain(secret);
    expect(other().getItem(refreshTokenKey)).toBeNull();
    await expect(store.read()).resolves.toBe(secret);
    await expect(store.isRemembered()).resolves.toBe(remember);
  });

  test("writing with the other choice moves the key", async () => {
    const store = browserStore();
    await store.write(secret, true);
    await store.write("next", false);
    expect(localStorage.getItem(refreshTokenKey)).toBeNull();
    await expect(store.read()).resolves.toBe("next");
    await expect(store.isRemembered()).resolves.toBe(false);
  });

  test("ciphertext written under a lost key reads as nothing and is dropped", async () => {
    await browserStore().write(secret, true);
    const later = browserStore(memoryKeyVault());
    await expect(later.read()).resolves.toBeNull();
    expect(localStorage.getItem(refreshTokenKey)).toBeNull();
  });

  test("an unreachable key store keeps the entry for later", async () => {
    const vault = memoryKeyVault();
    await browserStore(vault).write(secret, true);
    const unreachable = browserStore(() => Promise.reject(new Error("blocked")));
    await expect(unreachable.read()).resolves.toBeNull();
    await expect(browserStore(vault).read()).resolves.toBe(secret);
  });

  test("text that is not ours is never returned", async () => {
    localStorage.setItem(refreshTokenKey, secret);
    await expect(browserStore().read()).resolves.toBeNull();
  });

  test("without a key vault the session token stays in memory only", async () => {
    const noVault = () => Promise.reject(new Error("no key store"));
    const store = new RefreshTokenStore(
      new EncryptedStorageSlot(() => localStorage, refreshTokenKey, noVault),
      new FallbackSlot(new EncryptedStorageSlot(() => sessionStorage, refreshTokenKey, noVault)),
    );
    await store.write(secret, true);
    expect(localStorage.getItem(refreshTokenKey)).toBeNull();
    expect(sessionStorage.getItem(refreshTokenKey)).toBeNull();
    await expect(store.read()).resolves.toBe(secret);
    await expect(store.isRemembered()).resolves.toBe(false);
    await store.clear();
    await expect(store.read()).resolves.toBeNull();
  });
});

describe("desktop stores", () => {
  const session = () =>
    new FallbackSlot(
      new EncryptedStorageSlot(() => sessionStorage, refreshTokenKey, memoryKeyVault()),
    );

  test("remember puts the token in the keyring and nowhere else", async () => {
    const keyring = new MapKeyring();
    const store = new RefreshTokenStore(new KeyringSlot(keyring, refreshTokenKey), session());
    await store.write(secret, true);
    expect(keyring.entries.get(refreshTokenKey)).toBe(secret);
    expect(sessionStorage.getItem(refreshTokenKey)).toBeNull();
    expect(localStorage.length).toBe(0);
    await expect(store.isRemembered()).resolves.toBe(true);
    await store.clear();
    expect(keyring.entries.size).toBe(0);
  });

  test("with no keyring reachable the token is kept for the session only", async () => {
    const store = new RefreshTokenStore(
      new KeyringSlot(unreachableKeyring, refreshTokenKey),
      session(),
    );
    await store.write(secret, true);
    await expect(store.read()).resolves.toBe(secret);
    await expect(store.isRemembered()).resolves.toBe(false);
    expect(sessionStorage.getItem(refreshTokenKey)).not.toContain(secret);
    expect(localStorage.length).toBe(0);
  });
});
