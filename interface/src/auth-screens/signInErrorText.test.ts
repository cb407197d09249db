import { describe, expect, test } from "vitest";
import { buildTexts } from "../i18n/locale-store";
import { AuthError, type AuthErrorKind } from "../session/authError";
import { signInErrorText } from "./SignInPage";

const t = buildTexts("en");

describe("signInErrorText", () => {
  test.each<[AuthErrorKind | "plain", boolean, string | null]>([
    ["second_factor", false, null],
    ["second_factor", true, t.errorBadOtp],
    ["bad_credentials", false, t.errorBadCredentials],
    ["bad_credentials", true, t.errorBadCredentials],
    ["rate_limited", false, t.errorRateLimited],
    ["network", false, t.errorNetwork],
    ["generic", false, t.errorGeneric],
    ["plain", false, t.errorGeneric],
  ])("%s (code sent: %s)", (kind, withCode, expected) => {
    const error = kind === "plain" ? new TypeError("unreadable answer") : new AuthError(kind);
    expect(signInErrorText(error, withCode, t)).toBe(expected);
  });
});
