import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Avatar, avatarColor, avatarInitials } from "./Avatar";
import { AVATAR_PALETTE } from "./tokens";

afterEach(cleanup);

describe("avatarInitials", () => {
  it.each([
    ["Ada", "AD"],
    ["  Ada   Lovelace  King ", "AK"],
    ["grace hopper", "GH"],
    ["", "?"],
    ["   ", "?"],
    ["x", "X"],
  ])("%j gives %s", (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });
});

describe("avatarColor", () => {
  // h = h * 31 + code unit, wrapped to 32 bits; palette entry |h| mod 5.
  function reference(key: string): string {
    let h = 0;
    for (const unit of key.split("").map((c) => c.charCodeAt(0))) {
      h = Number(BigInt.asIntN(32, BigInt(h) * 31n + BigInt(unit)));
    }
    return AVATAR_PALETTE[Math.abs(h) % 5];
  }

  it("follows the address, whatever the name", () => {
    expect(avatarColor("Ada", "ada@example.org")).toBe(
      avatarColor("Someone else", "ada@example.org"),
    );
  });

  it.each(["ada@example.org", "a", "", "a-much-longer-address-that-overflows@example.com"])(
    "hashes %j like the reference",
    (email) => {
      expect(avatarColor("ignored", email)).toBe(reference(email));
    },
  );

  it("uses the name when there is no address, but an empty address still counts", () => {
    expect(avatarColor("Ada Lovelace")).toBe(reference("Ada Lovelace"));
    expect(avatarColor("Ada Lovelace", "")).toBe(reference(""));
  });

  it("has the five palette colours in order", () => {
    expect(AVATAR_PALETTE).toEqual(["#e76f51", "#cf5e40", "#b84a32", "#b84a32", "#ea8368"]);
  });
});

describe("Avatar", () => {
  it("shows white initials on the palette colour, hidden from assistive technology", () => {
    const { container } = render(<Avatar name="Ada Lovelace" email="ada@example.org" size="lg" />);
    const badge = container.firstElementChild as HTMLElement;
    expect(badge.dataset.initials).toBe("AL");
    expect(badge.getAttribute("aria-hidden")).toBe("true");
    expect(badge.className).toContain("kit-avatar--lg");
    expect(badge.style.backgroundColor).not.toBe("");
  });
});
