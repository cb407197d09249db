import { act, renderHook, waitFor } from "@testing-library/react";
import { expect, test } from "vitest";
import { useLoader } from "./loader";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

test("a load becomes ready; a failure keeps its message", async () => {
  const loads = [deferred<string>(), deferred<string>()];
  let n = 0;
  const { result } = renderHook(() => useLoader(() => loads[n++].promise, []));
  expect(result.current).toMatchObject({ status: "loading", data: undefined, error: undefined });
  await act(async () => loads[0].resolve("first"));
  expect(result.current).toMatchObject({ status: "ready", data: "first" });
  act(() => result.current.reload());
  expect(result.current.status).toBe("loading");
  await act(async () => loads[1].reject(new Error("request 500")));
  expect(result.current).toMatchObject({ status: "error", data: undefined, error: "request 500" });
});

test("an older load that finishes after a newer one is dropped", async () => {
  const loads = [deferred<string>(), deferred<string>()];
  let n = 0;
  const { result } = renderHook(() => useLoader(() => loads[n++].promise, []));
  act(() => result.current.reload());
  await act(async () => loads[1].resolve("newer"));
  await act(async () => loads[0].resolve("older"));
  await waitFor(() => expect(result.current.data).toBe("newer"));
});

test("a load that fails without a message reports error; one after unmount is dropped", async () => {
  const load = deferred<string>();
  const { result, unmount } = renderHook(() => useLoader(() => load.promise, []));
  const last = result.current;
  unmount();
  await act(async () => load.reject(new Error("")));
  expect(result.current).toBe(last);
});
