import { describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import { isSenderVerified, senderDomain, spamReasons } from "./verification";

const auth = (spf: string | null, dkim: string | null, dmarc: string | null) => ({
  spf,
  dkim,
  dmarc,
});

describe("isSenderVerified", () => {
  it.each([
    ["dmarc pass, dkim fail", auth(null, "fail", "pass"), true],
    ["all three pass", auth("pass", "pass", "pass"), true],
    // A valid signature of some other domain says nothing about the From address.
    ["dkim pass without DMARC", auth(null, "pass", null), false],
    ["dkim pass, dmarc none", auth(null, "pass", "none"), false],
    ["dkim pass, dmarc fail", auth(null, "pass", "fail"), false],
    ["spf pass alone", auth("pass", null, null), false],
    ["no results", null, false],
  ])("%s → %s", (_, result, verified) => {
    expect(isSenderVerified({ "kiv:authentication": result })).toBe(verified);
  });

  it("says in its tooltip only what the rule checked", () => {
    expect(en.senderVerifiedTitle).not.toMatch(/SPF|all passed/);
  });
});

describe("spamReasons", () => {
  it("lists DMARC then SPF, naming the sender's domain", () => {
    expect(
      spamReasons(
        auth("fail", null, "fail"),
        senderDomain([{ name: null, email: "x@evil.test" }]),
        en,
      ),
    ).toEqual([en.spamReasonDmarc("evil.test"), en.spamReasonSpf("evil.test")]);
  });

  it.each([
    ["no @", "nobody"],
    ["nothing after @", "nobody@"],
  ])("falls back to a neutral name with %s", (_, email) => {
    expect(
      spamReasons(auth("fail", null, null), senderDomain([{ name: null, email }]), en),
    ).toEqual([en.spamReasonSpf(en.spamSenderFallback)]);
  });

  it("counts only an exact fail", () => {
    expect(spamReasons(auth("softfail", "neutral", "none"), "a.test", en)).toEqual([]);
    expect(spamReasons(null, "a.test", en)).toEqual([]);
  });
});
