import { describe, expect, it, vi } from "vitest";
import { RecordStore } from "./recordStore";

describe("record store", () => {
  it("keeps records apart by account and type, and merges what is read again", () => {
    const store = new RecordStore();
    store.put("u1", "Email", [{ id: "e1", subject: "Hi", keywords: {} }]);
    store.put("u2", "Email", [{ id: "e1", subject: "Other" }]);
    store.put("u1", "Email", [{ id: "e1", keywords: { $seen: true } }]);
    expect(store.get("u1", "Email", "e1")).toEqual({
      id: "e1",
      subject: "Hi",
      keywords: { $seen: true },
    });
    expect(store.get("u2", "Email", "e1")).toEqual({ id: "e1", subject: "Other" });
    expect(store.get("u1", "Mailbox", "e1")).toBeUndefined();
  });

  it("tells its listeners once per batch, and the version moves with every change", () => {
    const store = new RecordStore();
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.version();
    store.batch(() => {
      store.put("u1", "Email", [{ id: "a" }]);
      store.remove("u1", "Email", ["a"]);
      store.setWindow("k", { ids: ["a"], total: 1, queryState: "s", staleFrom: null });
    });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.version()).toBeGreaterThan(before);
  });

  it("replacing a type whole drops what the server no longer lists", () => {
    const store = new RecordStore();
    store.replaceAll("u1", "Mailbox", [{ id: "m1" }, { id: "m2" }]);
    store.replaceAll("u1", "Mailbox", [{ id: "m2" }]);
    expect(store.all("u1", "Mailbox")).toEqual([{ id: "m2" }]);
  });
});
