import { describe, expect, test } from "vitest";
import { base64url, base64urlDecode } from "./encoding";
import { codeChallenge, newPkceAttempt } from "./pkce";

const alphabet = /^[A-Za-z0-9_-]+$/;

describe("base64url", () => {
  test.each([
    [[], ""],
    [[0xfb], "-w"],
    [[0xff, 0xff], "__8"],
    [[0xfb, 0xff, 0xbf], "-_-_"],
    [[104, 105], "aGk"],
  ])("%j encodes as %s and back", (bytes, text) => {
    expect(base64url(new Uint8Array(bytes))).toBe(text);
    expect([...base64urlDecode(text)]).toEqual(bytes);
  });

  test("rejects characters outside the alphabet", () => {
    expect(() => base64urlDecode("a+b/")).toThrow();
  });
});

describe("PKCE", () => {
  test("challenge of the published example verifier", async () => {
    // The worked example of RFC 7636, appendix B.
    await expect(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).resolves.toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  test("an attempt has a 43-character verifier, its challenge, and 22-character state and nonce", async () => {
    const attempt = await newPkceAttempt();
    expect(attempt.verifier).toHaveLength(43);
    expect(attempt.state).toHaveLength(22);
    expect(attempt.nonce).toHaveLength(22);
    for (const value of Object.values(attempt)) expect(value).toMatch(alphabet);
    expect(attempt.challenge).toBe(await codeChallenge(attempt.verifier));
  });

  test("each attempt draws fresh random values", async () => {
    const [a, b] = await Promise.all([newPkceAttempt(), newPkceAttempt()]);
    expect(a.verifier).not.toBe(b.verifier);
    expect(a.state).not.toBe(b.state);
    expect(a.nonce).not.toBe(a.state);
  });
});
