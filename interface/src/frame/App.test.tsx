import { cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router-dom";
import { afterEach, describe, expect, test } from "vitest";
import { RefreshTokenStore } from "../session/refreshTokenStore";
import { MemorySlot } from "../session/secretSlots";
import { SessionCore } from "../session/sessionCore";
import { AppTree } from "./App";

afterEach(cleanup);

function LocationProbe() {
  const location = useLocation();
  return (
    <output data-testid="location">
      {location.pathname}|{(location.state as { from?: string } | null)?.from ?? ""}
    </output>
  );
}

/** A session with nothing stored: the start-up refresh finds no token and sends nothing. */
function signedOutSession() {
  return new SessionCore({
    baseUrl: "http://127.0.0.1:9",
    fetch: (url, init) => fetch(url, init),
    store: new RefreshTokenStore(new MemorySlot(), new MemorySlot()),
  });
}

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppTree session={signedOutSession()} />
      <LocationProbe />
    </MemoryRouter>,
  );
}

describe("signed out", () => {
  test("the guard shows the loading spinner until the session has started", async () => {
    renderAt("/agenda");
    expect(screen.getByRole("status", { name: "Loading your mail…" })).toBeTruthy();
    await screen.findByRole("heading", { name: "Sign in" });
    expect(screen.queryByRole("status", { name: "Loading your mail…" })).toBeNull();
  });

  test.each([
    ["/agenda", "/agenda"],
    ["/mail/inbox/42", "/mail/inbox/42"],
    ["/", "/"],
    ["/admin", "/admin"],
    ["/nowhere", "/nowhere"],
  ])("%s goes to /login carrying the guarded path", async (start, from) => {
    renderAt(start);
    await screen.findByRole("heading", { name: "Sign in" });
    expect(screen.getByTestId("location").textContent).toBe(`/login|${from}`);
  });

  test("/auth/callback goes to /home, then to /login", async () => {
    renderAt("/auth/callback?code=x&state=y");
    await screen.findByRole("heading", { name: "Sign in" });
    expect(screen.getByTestId("location").textContent).toBe("/login|/home");
  });

  test.each([
    ["/signup", "Create your personal kiv address"],
    ["/reset", "Reset your password"],
  ])("%s is open to anyone", async (start, heading) => {
    renderAt(start);
    if (start === "/signup") {
      // With no reachable server there are no sign-up domains.
      await screen.findByText("Personal signups aren't open right now.");
    }
    await screen.findByRole("heading", { name: heading });
    expect(screen.getByTestId("location").textContent).toBe(`${start}|`);
  });
});
