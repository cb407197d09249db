import { describe, expect, it } from "vitest";
import type { Contact } from "./contactsApi";
import {
  emptyForm,
  type ContactForm,
  formFrom,
  matches,
  namesSomeone,
  recordFrom,
  subtitle,
} from "./contactForm";

const ada: Contact = {
  id: "k1",
  name: "Ada Lovelace",
  firstName: "Ada",
  lastName: "Lovelace",
  emails: [],
  phones: [{ kind: "mobile", value: "+44 1" }],
  organization: "ACME Ltd",
  jobTitle: null,
  notes: null,
};

describe("the contact form", () => {
  it("starts a new contact with one empty e-mail entry and no phone", () => {
    expect(emptyForm().emails).toEqual([{ kind: null, value: "" }]);
    expect(emptyForm().phones).toEqual([]);
  });

  it("fills from a contact without e-mail with one empty entry", () => {
    const form = formFrom(ada);
    expect(form.displayName).toBe("Ada Lovelace");
    expect(form.emails).toEqual([{ kind: null, value: "" }]);
    expect(form.phones).toEqual([{ kind: "mobile", value: "+44 1" }]);
  });

  const cases: [string, Partial<ContactForm>, boolean][] = [
    ["only a last name saves", { lastName: " Lovelace " }, true],
    ["only a phone is refused", { phones: [{ kind: null, value: "+1" }] }, false],
    ["a blank e-mail and no names is refused", { emails: [{ kind: null, value: "   " }] }, false],
    ["a display name alone saves", { displayName: "Ada" }, true],
  ];
  it.each(cases)("%s", (_, change, saves) => {
    const record = recordFrom({ ...emptyForm(), ...change });
    expect(namesSomeone(record)).toBe(saves);
  });

  it("trims, sends blanks as null and leaves out a cleared display name", () => {
    const record = recordFrom({
      ...formFrom(ada),
      displayName: "  ",
      notes: " hello ",
      emails: [
        { kind: "work", value: " ada@x.example " },
        { kind: "home", value: " " },
      ],
    });
    expect(record).toEqual({
      firstName: "Ada",
      lastName: "Lovelace",
      organization: "ACME Ltd",
      jobTitle: null,
      notes: "hello",
      emails: [{ kind: "work", value: "ada@x.example" }],
      phones: [{ kind: "mobile", value: "+44 1" }],
    });
    expect("name" in record).toBe(false);
  });
});

describe("the contact list", () => {
  it("finds a contact by its organisation, whatever the case", () => {
    expect(matches(ada, "acme")).toBe(true);
    expect(matches(ada, "  ")).toBe(true);
    expect(matches(ada, "zed")).toBe(false);
  });

  it("shows the first e-mail, else the organisation, else nothing", () => {
    expect(subtitle({ ...ada, emails: [{ kind: null, value: "a@x" }] })).toBe("a@x");
    expect(subtitle(ada)).toBe("ACME Ltd");
    expect(subtitle({ ...ada, organization: null })).toBeNull();
  });
});
