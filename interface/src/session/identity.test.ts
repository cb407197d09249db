import { describe, expect, test } from "vitest";
import { base64url } from "./encoding";
import { identityFromIdToken } from "./identity";

const segment = (value: unknown) => base64url(new TextEncoder().encode(JSON.stringify(value)));
const token = (claims: unknown) => `${segment({ alg: "RS256" })}.${segment(claims)}.c2ln`;

describe("identityFromIdToken", () => {
  test.each([
    [
      "all claims",
      token({ sub: "u1", email: "ada@kiv.eu", name: "Ada Lovelace" }),
      { sub: "u1", email: "ada@kiv.eu", name: "Ada Lovelace" },
    ],
    [
      "no name: the part before @",
      token({ sub: "u1", email: "ada@kiv.eu" }),
      { sub: "u1", email: "ada@kiv.eu", name: "ada" },
    ],
    [
      "empty name counts as none",
      token({ sub: "u1", email: "bo@kiv.eu", name: "" }),
      { sub: "u1", email: "bo@kiv.eu", name: "bo" },
    ],
    [
      "empty local part: the whole address",
      token({ sub: "u1", email: "@kiv.eu" }),
      { sub: "u1", email: "@kiv.eu", name: "@kiv.eu" },
    ],
    [
      "non-text email",
      token({ sub: "u1", email: 7, name: "N" }),
      { sub: "u1", email: "", name: "N" },
    ],
    [
      "UTF-8 payload",
      token({ sub: "u2", name: "Zoë Ørsted" }),
      { sub: "u2", email: "", name: "Zoë Ørsted" },
    ],
  ])("%s", (_, idToken, expected) => {
    expect(identityFromIdToken(idToken)).toEqual(expected);
  });

  test.each([
    ["two parts", `${segment({ alg: "none" })}.${segment({ sub: "u1" })}`],
    ["four parts", `${token({ sub: "u1" })}.x`],
    ["no sub", token({ email: "a@b.c" })],
    ["numeric sub", token({ sub: 42 })],
    ["payload not JSON", `a.${base64url(new TextEncoder().encode("not json"))}.c`],
    ["payload not base64url", "a.%%%.c"],
    ["payload a JSON array", token(["sub"])],
    ["not a text", undefined],
  ])("%s gives no identity", (_, idToken) => {
    expect(identityFromIdToken(idToken)).toBeNull();
  });
});
