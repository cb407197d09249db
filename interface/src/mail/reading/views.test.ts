import { describe, expect, it } from "vitest";
import type { FullEmail } from "../../api/messages";
import { createHash } from "node:crypto";
import { PRINT_SCRIPT, PRINT_SCRIPT_HASH } from "./isolatedDocument";
import { PRINT_POLICY, printDocument } from "./views";

function mail(overrides: Partial<FullEmail>): FullEmail {
  return {
    id: "m1",
    threadId: "t",
    blobId: "b",
    mailboxIds: {},
    keywords: {},
    from: [{ name: 'Eve "<b>"', email: "eve@evil.test" }],
    to: null,
    cc: null,
    bcc: null,
    subject: "<script>x</script>",
    receivedAt: "2024-09-02T09:00:00Z",
    size: 1,
    preview: "",
    hasAttachment: false,
    messageId: null,
    references: null,
    textBody: [],
    htmlBody: [],
    bodyValues: {},
    attachments: [],
    ...overrides,
  };
}

describe("printDocument", () => {
  const html = mail({
    htmlBody: [{ partId: "1", blobId: "", name: "", type: "text/html", size: 1, cid: null }],
    bodyValues: {
      "1": { value: '<p>Hi</p><img src="https://t.test/pixel.gif"><script>alert(1)</script>' },
    },
  });
  const text = mail({
    id: "m2",
    textBody: [{ partId: "1", blobId: "", name: "", type: "text/plain", size: 1, cid: null }],
    bodyValues: { "1": { value: "a < b & <img src=x onerror=alert(1)>" } },
  });
  const doc = printDocument([html, text], "en", "n0nce");

  it("escapes every text it inserts", () => {
    expect(doc).toContain("<title>&lt;script&gt;x&lt;/script&gt;</title>");
    expect(doc).toContain("Eve &quot;&lt;b&gt;&quot;");
    expect(doc).toContain("a &lt; b &amp; &lt;img src=x onerror=alert(1)&gt;");
  });

  it("puts HTML bodies in sanitised, without scripts or remote images", () => {
    expect(doc).toContain("<p>Hi</p>");
    const body = doc.slice(doc.indexOf("</head>"));
    expect(body).not.toMatch(/<script|t\.test|<img[^>]*onerror/);
  });

  it("declares a policy that loads no remote image and runs only its own print script", () => {
    expect(doc).toContain(`content="${PRINT_POLICY}; script-src 'nonce-n0nce'"`);
    expect(doc.match(/<script\b[^>]*>/g)).toEqual(['<script nonce="n0nce">']);
    expect(doc).toContain(`<script nonce="n0nce">${PRINT_SCRIPT}</script></head>`);
    expect(PRINT_POLICY).not.toContain("https:");
    expect(PRINT_POLICY).toContain("default-src 'none'");
  });

  it("names its print script by the hash the interface's own policy allows", () => {
    const digest = createHash("sha256").update(PRINT_SCRIPT, "utf8").digest("base64");
    expect(PRINT_SCRIPT_HASH).toBe(`sha256-${digest}`);
  });
});
