// @vitest-environment node
import { expect, test } from "vitest";
import { downloadUrlFor, eventSourceUrlFor, fillTemplate, uploadUrlFor } from "./urlTemplates";

test("a file name with spaces and non-ASCII letters is percent-encoded in the download URL", () => {
  const url = downloadUrlFor(
    "https://m.test/download/{accountId}/{blobId}/{name}?type={type}",
    "acc/1",
    "blob#2",
    "Relevé de compte – été.pdf",
  );
  expect(url).toBe(
    "https://m.test/download/acc%2F1/blob%232/Relev%C3%A9%20de%20compte%20%E2%80%93%20%C3%A9t%C3%A9.pdf?type={type}",
  );
});

test("the change stream values are inserted as they are", () => {
  expect(eventSourceUrlFor("https://m.test/es?t={types}&c={closeafter}&p={ping}")).toBe(
    "https://m.test/es?t=Email,Mailbox,Thread&c=no&p=30",
  );
  expect(eventSourceUrlFor("https://m.test/es?t={types}", ["CalendarEvent"])).toBe(
    "https://m.test/es?t=CalendarEvent",
  );
});

test("only the first occurrence of a variable is replaced; unknown ones stay", () => {
  expect(fillTemplate("/{a}/{a}/{b}", { a: "x" })).toBe("/x/{a}/{b}");
  expect(uploadUrlFor("https://m.test/upload/{accountId}/", "a b")).toBe(
    "https://m.test/upload/a%20b/",
  );
});
