import { expect, test } from "vitest";
import { boot } from "./boot";

test("boot stops when the page has no root element", () => {
  const page = document.implementation.createHTMLDocument("corvane");
  expect(() => boot(page)).toThrow("index.html must provide a #root element");
});
