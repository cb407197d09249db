import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { App } from "./App";

test("the application mounts its root", () => {
  render(<App />);
  expect(screen.getByTestId("app-root")).toBeTruthy();
});
