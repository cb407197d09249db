// Places that can hold one secret text: an encrypted web-storage entry, the OS keyring of the
// desktop host, or process memory.
import { base64url, base64urlDecode, randomBytes } from "./encoding";

export interface SecretSlot {
  get(): Promise<string | null>;
  /** Fails when the slot cannot hold the value; nothing is written then. */
  set(value: string): Promise<void>;
  remove(): Promise<void>;
  /** Whether the slot holds a value (without reading it). */
  has(): Promise<boolean>;
}

/** Supplies the AES-GCM key used for web storage; fails when none can be kept. */
export type KeyVault = () => Promise<CryptoKey>;

const cipherPrefix = "v1.";

/**
 * A web-storage entry that holds only AES-GCM ciphertext. The key comes from the vault and is
 * never extractable, so the stored text is useless outside this origin's key store.
 */
export class EncryptedStorageSlot implements SecretSlot {
  private readonly storage: () => Storage;
  private readonly key: string;
  private readonly vault: KeyVault;

  constructor(storage: () => Storage, key: string, vault: KeyVault) {
    this.storage = storage;
    this.key = key;
    this.vault = vault;
  }

  async get(): Promise<string | null> {
    const stored = this.read();
    if (stored === null) return null;
    let key: CryptoKey;
    try {
      key = await this.vault();
    } catch {
      // The key store is out of reach for now: keep the entry for a later start.
      return null;
    }
    try {
      if (!stored.startsWith(cipherPrefix)) throw new Error("unknown format");
      const [iv, data] = stored.slice(cipherPrefix.length).split(".");
      const plain = await crypto.subtle.decrypt(
        { name: "AES-GCM", iv: base64urlDecode(iv) as BufferSource },
        key,
        base64urlDecode(data) as BufferSource,
      );
      return new TextDecoder().decode(plain);
    } catch {
      // Written with a key that is gone, or not by us: it can never be read again.
      await this.remove();
      return null;
    }
  }

  async set(value: string): Promise<void> {
    const key = await this.vault();
    const iv = randomBytes(12);
    const data = await crypto.subtle.encrypt(
      { name: "AES-GCM", iv: iv as BufferSource },
      key,
      new TextEncoder().encode(value),
    );
    this.storage().setItem(
      this.key,
      `${cipherPrefix}${base64url(iv)}.${base64url(new Uint8Array(data))}`,
    );
  }

  async remove(): Promise<void> {
    try {
      this.storage().removeItem(this.key);
    } catch {
      // storage unavailable: nothing to remove
    }
  }

  async has(): Promise<boolean> {
    return this.read() !== null;
  }

  private read(): string | null {
    try {
      return this.storage().getItem(this.key);
    } catch {
      return null;
    }
  }
}

export interface Keyring {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

/** An entry of the operating system's keyring, reached through the desktop host. */
export class KeyringSlot implements SecretSlot {
  private readonly keyring: Keyring;
  private readonly key: string;

  constructor(keyring: Keyring, key: string) {
    this.keyring = keyring;
    this.key = key;
  }

  async get(): Promise<string | null> {
    try {
      return await this.keyring.get(this.key);
    } catch {
      return null;
    }
  }

  set(value: string): Promise<void> {
    return this.keyring.set(this.key, value);
  }

  async remove(): Promise<void> {
    try {
      await this.keyring.delete(this.key);
    } catch {
      // no keyring reachable: nothing was stored there
    }
  }

  async has(): Promise<boolean> {
    return (await this.get()) !== null;
  }
}

/** Process memory: gone when the program ends. */
export class MemorySlot implements SecretSlot {
  private value: string | null = null;

  async get(): Promise<string | null> {
    return this.value;
  }

  async set(value: string): Promise<void> {
    this.value = value;
  }

  async remove(): Promise<void> {
    this.value = null;
  }

  async has(): Promise<boolean> {
    return this.value !== null;
  }
}

/** Uses `primary` while it works; when it cannot hold a value, keeps it in memory instead. */
export class FallbackSlot implements SecretSlot {
  private readonly primary: SecretSlot;
  private readonly memory = new MemorySlot();

  constructor(primary: SecretSlot) {
    this.primary = primary;
  }

  async get(): Promise<string | null> {
    return (await this.primary.get()) ?? (await this.memory.get());
  }

  async set(value: string): Promise<void> {
    try {
      await this.primary.set(value);
      await this.memory.remove();
    } catch {
      await this.primary.remove();
      await this.memory.set(value);
    }
  }

  async remove(): Promise<void> {
    await this.primary.remove();
    await this.memory.remove();
  }

  async has(): Promise<boolean> {
    return (await this.primary.has()) || (await this.memory.has());
  }
}

const vaultDatabase = "kiv.keys";
const vaultObjectStore = "keys";
const vaultEntry = "kiv.rt";

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((done, fail) => {
    req.onsuccess = () => done(req.result);
    req.onerror = () => fail(req.error ?? new Error("indexedDB request failed"));
  });
}

/**
 * The browser's key vault: a non-extractable AES-GCM key kept in IndexedDB (a CryptoKey is
 * stored as an object, so its raw bytes never reach script or disk in readable form).
 */
export function indexedDbKeyVault(): KeyVault {
  let pending: Promise<CryptoKey> | null = null;
  const load = async (): Promise<CryptoKey> => {
    if (typeof indexedDB === "undefined") throw new Error("no key store");
    const open = indexedDB.open(vaultDatabase, 1);
    open.onupgradeneeded = () => open.result.createObjectStore(vaultObjectStore);
    const db = await request(open);
    try {
      const existing = await request(
        db.transaction(vaultObjectStore).objectStore(vaultObjectStore).get(vaultEntry),
      );
      if (existing instanceof CryptoKey) return existing;
      const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
        "encrypt",
        "decrypt",
      ]);
      const tx = db.transaction(vaultObjectStore, "readwrite");
      const store = tx.objectStore(vaultObjectStore);
      // Another tab may have created one meanwhile: keep the first.
      const raced = await request(store.get(vaultEntry));
      if (raced instanceof CryptoKey) return raced;
      await request(store.put(key, vaultEntry));
      return key;
    } finally {
      db.close();
    }
  };
  return () => {
    pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    });
    return pending;
  };
}

/** A vault whose key lives only as long as the process (tests, or no IndexedDB). */
export function memoryKeyVault(): KeyVault {
  let key: Promise<CryptoKey> | null = null;
  return () => {
    key ??= crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    return key;
  };
}
