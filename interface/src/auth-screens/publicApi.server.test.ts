// The public sign-up and reset calls against a real workspace server.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { demoListing } from "../../e2e/support/demo";
import { startServer, type RunningServer } from "../../test-support/server";
import {
  isNetworkFailure,
  loadSignupDomains,
  postPublicJson,
  SignupError,
  type PublicEndpoint,
} from "./publicApi";

let server: RunningServer;
let endpoint: PublicEndpoint;
const down: PublicEndpoint = {
  baseUrl: "http://127.0.0.1:9",
  fetch: (url, init) => fetch(url, init),
};

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
  endpoint = { baseUrl: server.baseUrl, fetch: (url, init) => fetch(url, init) };
}, 30_000);
afterAll(() => server?.stop());

describe("sign-up domains", () => {
  test("are the server's list", async () => {
    await expect(loadSignupDomains(endpoint)).resolves.toEqual(
      demoListing(server.dataDir).signupDomains,
    );
  });

  test("are empty when the server cannot be reached", async () => {
    await expect(loadSignupDomains(down)).resolves.toEqual([]);
  });
});

describe("postPublicJson", () => {
  test("returns the parsed answer", async () => {
    const [domain] = demoListing(server.dataDir).signupDomains;
    const answer = await postPublicJson(
      "/signup/available",
      { address: `free.one@${domain}` },
      endpoint,
    );
    expect(answer.reason).toBe("ok");
  });

  test("a refused call fails with the server's detail, never a network failure", async () => {
    const [domain] = demoListing(server.dataDir).signupDomains;
    const failure = await postPublicJson(
      "/signup/verify",
      { address: `nobody.here@${domain}`, code: "000000", password: "long-enough-1" },
      endpoint,
    ).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(SignupError);
    expect(isNetworkFailure(failure)).toBe(false);
    expect((failure as Error).message).not.toBe("");
  });

  test("an unreachable server is a network failure", async () => {
    const failure = await postPublicJson("/reset/request", { address: "a@b.c" }, down).catch(
      (error: unknown) => error,
    );
    expect(isNetworkFailure(failure)).toBe(true);
  });
});
