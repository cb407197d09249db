import { describe, expect, it } from "vitest";
import { choose, initialForm, requestFrom } from "./importForm";

describe("the import form", () => {
  it("switching to Other empties the server but keeps the port; Outlook sets both", () => {
    const other = choose({ ...initialForm(), port: "143" }, "other");
    expect(other.server).toBe("");
    expect(other.port).toBe("143");
    const outlook = choose(other, "outlook");
    expect(outlook.server).toBe("outlook.office365.com");
    expect(outlook.port).toBe("993");
  });

  it.each(["abc", "", "0", "-3"])("port text %j sends 993", (port) => {
    const form = { ...initialForm(), provider: "other" as const, server: "mail.x", port };
    expect(requestFrom({ ...form, email: "a@x", password: "p" })?.port).toBe(993);
  });

  it("with Gmail chosen, sends the preset host", () => {
    const request = requestFrom({ ...initialForm(), email: " me@gmail.com ", password: " p " });
    expect(request).toEqual({
      host: "imap.gmail.com",
      port: 993,
      username: "me@gmail.com",
      password: " p ",
    });
  });

  it("refuses a missing server, address or password", () => {
    const other = choose(initialForm(), "other");
    expect(requestFrom({ ...other, email: "a@x", password: "p" })).toBeNull();
    expect(requestFrom({ ...initialForm(), email: "  ", password: "p" })).toBeNull();
    expect(requestFrom({ ...initialForm(), email: "a@x", password: "" })).toBeNull();
  });
});
