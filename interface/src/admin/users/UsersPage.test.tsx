// The users page and its dialogs over a fake server: states, the self row, creating users,
// passwords, aliases, the administrator switch and deletion, and refusals that keep the input.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { fakeAdminServer, type FakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

async function openPage(server: FakeAdminServer = fakeAdminServer(), confirm = () => true) {
  const view = renderConsole(server, "/admin/users", confirm);
  await screen.findByText("bob@kiv.test");
  return { ...view, server };
}

const row = (email: string) => screen.getByText(email, { selector: "strong" }).closest("li")!;

describe("users page", () => {
  test("a failed load says so with the server's reason, and Try again loads the list", async () => {
    const server = fakeAdminServer();
    server.fail("GET /admin/users", 503, "The store is busy.");
    const { user } = renderConsole(server, "/admin/users");
    await screen.findByText("Couldn't load users.");
    expect(screen.getByText("The store is busy.")).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Users & mailboxes" })).toBeNull();
    server.heal("GET /admin/users");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByText("bob@kiv.test");
    expect(screen.queryByText("Couldn't load users.")).toBeNull();
  });

  test("rows show usage and aliases; the administrator's own row is locked", async () => {
    await openPage();
    expect(within(row("bob@kiv.test")).getByText("1 message · 2 KB · b@kiv.test")).toBeTruthy();
    expect(within(row("carol@kiv.test")).getByText("0 messages · 0 B")).toBeTruthy();
    const alice = row("alice@kiv.test");
    expect(within(alice).getByText("Admin")).toBeTruthy();
    const aliceSwitch = within(alice).getByRole("switch") as HTMLInputElement;
    expect(aliceSwitch.checked).toBe(true);
    expect(aliceSwitch.disabled).toBe(true);
    expect(aliceSwitch.closest("label")?.title).toBe("Tenant admin alice@kiv.test");
    expect(
      (within(alice).getByRole("button", { name: /^Delete user/ }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect((within(row("bob@kiv.test")).getByRole("switch") as HTMLInputElement).disabled).toBe(
      false,
    );
  });

  test("Add user: 7 characters are refused before the server is asked, 8 are accepted", async () => {
    const { user, server } = await openPage();
    await user.click(screen.getByRole("button", { name: "Add user" }));
    const dialog = screen.getByRole("dialog", { name: "Add user" });
    const email = within(dialog).getByLabelText("Email");
    expect(document.activeElement).toBe(email);
    expect(email.getAttribute("placeholder")).toBe("jane@kiv.test");
    await user.type(email, "  Dana@KIV.test ");
    await user.type(within(dialog).getByLabelText("Password"), "1234567{Enter}");
    expect(within(dialog).getByRole("alert").textContent).toContain(
      "Enter a valid email and a password of at least 8 characters.",
    );
    expect(server.calls()).not.toContain("POST /admin/users");
    await user.type(within(dialog).getByLabelText("Password"), "8");
    await user.click(within(dialog).getByRole("button", { name: "Create user" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(server.sent.find((r) => r.method === "POST")?.body).toEqual({
      email: "Dana@KIV.test",
      password: "12345678",
    });
    // the list shows the address as the server stored it
    await screen.findByText("dana@kiv.test");
  });

  test("a refused creation keeps both fields and says why", async () => {
    const { user } = await openPage();
    await user.click(screen.getByRole("button", { name: "Add user" }));
    const dialog = screen.getByRole("dialog", { name: "Add user" });
    await user.type(within(dialog).getByLabelText("Email"), "bob@kiv.test");
    await user.type(within(dialog).getByLabelText("Password"), "long enough");
    await user.click(within(dialog).getByRole("button", { name: "Create user" }));
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain(
      "Couldn't create that user — the email may already be in use.",
    );
    expect(alert.textContent).toContain("That address is already in use.");
    expect((within(dialog).getByLabelText("Email") as HTMLInputElement).value).toBe("bob@kiv.test");
    expect((within(dialog).getByLabelText("Password") as HTMLInputElement).value).toBe(
      "long enough",
    );
    expect(
      (within(dialog).getByRole("button", { name: "Create user" }) as HTMLButtonElement).disabled,
    ).toBe(false);
  });

  test("a refused admin switch says why and the list shows the stored rights again", async () => {
    const server = fakeAdminServer();
    server.fail("POST /admin/users/admin", 409, "Not allowed now.");
    const { user } = await openPage(server);
    await user.click(within(row("bob@kiv.test")).getByRole("switch"));
    await screen.findByText("Couldn't change the admin rights of bob@kiv.test.");
    expect(screen.getByText("Not allowed now.")).toBeTruthy();
    await waitFor(() =>
      expect((within(row("bob@kiv.test")).getByRole("switch") as HTMLInputElement).checked).toBe(
        false,
      ),
    );
    server.heal("POST /admin/users/admin");
    await user.click(within(row("bob@kiv.test")).getByRole("switch"));
    await waitFor(() => expect(within(row("bob@kiv.test")).queryByText("Admin")).toBeTruthy());
    expect(screen.queryByText("Couldn't change the admin rights of bob@kiv.test.")).toBeNull();
  });

  test("deleting from a row asks first; a failure says so and the row stays", async () => {
    const confirm = vi.fn(() => true);
    const server = fakeAdminServer();
    server.fail("DELETE /admin/users/u3", 500, undefined, true);
    const { user } = await openPage(server, confirm);
    const del = () => within(row("carol@kiv.test")).getByRole("button", { name: /^Delete user/ });
    await user.click(del());
    expect(confirm).toHaveBeenCalledWith(
      "Delete carol@kiv.test and all of their mail? This cannot be undone.",
    );
    await screen.findByText("Couldn't delete carol@kiv.test.");
    expect(row("carol@kiv.test")).toBeTruthy();
    await user.click(del());
    await waitFor(() => expect(screen.queryByText("carol@kiv.test")).toBeNull());
  });

  test("a declined question deletes nothing", async () => {
    const { user, server } = await openPage(undefined, () => false);
    await user.click(within(row("carol@kiv.test")).getByRole("button", { name: /^Delete user/ }));
    expect(server.calls().filter((c) => c.startsWith("DELETE"))).toEqual([]);
  });
});

describe("user dialog", () => {
  async function manage(email: string, server?: FakeAdminServer) {
    const view = await openPage(server);
    await view.user.click(within(row(email)).getByRole("button", { name: /^Manage/ }));
    return { ...view, dialog: screen.getByRole("dialog", { name: email }) };
  }

  test("Reset password needs 8 characters and then confirms", async () => {
    const { user, dialog, server } = await manage("bob@kiv.test");
    const field = within(dialog).getByLabelText("New password");
    const reset = within(dialog).getByRole("button", { name: "Reset password" });
    await user.type(field, "1234567");
    expect((reset as HTMLButtonElement).disabled).toBe(true);
    await user.type(field, "8");
    await user.click(reset);
    await within(dialog).findByText("Password reset.");
    expect((field as HTMLInputElement).value).toBe("");
    expect(server.sent.at(-1)?.body).toEqual({ userId: "u2", password: "12345678" });
  });

  test("an alias is added trimmed and shown as stored; one already there is not sent again", async () => {
    const { user, dialog, server } = await manage("bob@kiv.test");
    const field = within(dialog).getByRole("textbox", { name: "Aliases" });
    await user.type(field, "  Robert@KIV.test ,");
    await within(dialog).findByRole("button", { name: "Remove robert@kiv.test" });
    expect((field as HTMLInputElement).value).toBe("");
    expect(server.sent.find((r) => r.url.endsWith("/admin/users/alias"))?.body).toEqual({
      userId: "u2",
      address: "Robert@KIV.test",
    });
    await user.type(field, "b@kiv.test{Enter}");
    expect(server.calls().filter((c) => c === "POST /admin/users/alias")).toHaveLength(1);
    await user.click(within(dialog).getByRole("button", { name: "Remove b@kiv.test" }));
    await waitFor(() =>
      expect(within(dialog).queryByRole("button", { name: "Remove b@kiv.test" })).toBeNull(),
    );
    expect(within(row("bob@kiv.test")).getByText(/robert@kiv\.test$/)).toBeTruthy();
  });

  test("a refused alias keeps the typed text and says why", async () => {
    const { user, dialog } = await manage("bob@kiv.test");
    const field = within(dialog).getByRole("textbox", { name: "Aliases" });
    await user.type(field, "carol@kiv.test");
    await user.click(within(dialog).getByRole("button", { name: "Add" }));
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain("That didn't work — please try again.");
    expect(alert.textContent).toContain("That address is already in use.");
    expect((field as HTMLInputElement).value).toBe("carol@kiv.test");
  });

  test("Delete user is locked for oneself and deletes another user after the question", async () => {
    const own = await manage("alice@kiv.test");
    expect(
      (within(own.dialog).getByRole("button", { name: "Delete user" }) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
    cleanup();
    const { user, dialog } = await manage("carol@kiv.test");
    await user.click(within(dialog).getByRole("button", { name: "Delete user" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(screen.queryByText("carol@kiv.test")).toBeNull());
  });

  test("a press on the backdrop closes the dialog, one inside does not", async () => {
    const { user, dialog } = await manage("bob@kiv.test");
    await user.click(within(dialog).getByText("Aliases"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    await user.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
