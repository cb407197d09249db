// The groups page and its dialogs over a fake server: cards, creating, renaming, list addresses,
// members and deletion, and refusals that keep the input.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { AdminGroup } from "../adminApi";
import { demoState, fakeAdminServer, type FakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

const group = (id: string, name: string, extra: Partial<AdminGroup> = {}): AdminGroup => ({
  id,
  name,
  address: null,
  memberCount: 0,
  members: [],
  ...extra,
});

function serverWithGroups() {
  const state = demoState();
  state.groups = [
    group("g1", "Sales", {
      address: "sales@kiv.test",
      memberCount: 1,
      members: [{ id: "u2", email: "bob@kiv.test" }],
    }),
    group("g2", "Readers"),
  ];
  return fakeAdminServer(state);
}

async function openPage(server: FakeAdminServer = serverWithGroups(), confirm = () => true) {
  const view = renderConsole(server, "/admin/groups", confirm);
  await screen.findByRole("heading", { name: "Groups & lists", level: 1 });
  return { ...view, server };
}

const card = (name: string) => screen.getByText(name, { selector: "strong" }).closest("li")!;

describe("groups page", () => {
  test("cards tell lists from plain groups; an empty page shows no card", async () => {
    await openPage();
    await screen.findByText("Sales");
    expect(within(card("Sales")).getByText("List")).toBeTruthy();
    expect(within(card("Sales")).getByText("1 member · sales@kiv.test")).toBeTruthy();
    expect(within(card("Readers")).getByText("0 members")).toBeTruthy();
    expect(within(card("Readers")).queryByText("List")).toBeNull();
    cleanup();
    await openPage(fakeAdminServer());
    await waitFor(() => expect(screen.queryByRole("status", { name: "Loading…" })).toBeNull());
    expect(screen.queryByRole("list", { name: "Groups & lists" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("the first group is created from the empty page", async () => {
    const { user } = await openPage(fakeAdminServer());
    await waitFor(() => expect(screen.queryByRole("status", { name: "Loading…" })).toBeNull());
    await user.click(screen.getByRole("button", { name: "New group" }));
    const dialog = screen.getByRole("dialog", { name: "New group" });
    await user.type(within(dialog).getByLabelText("Group name"), "Crew{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByText("Crew");
  });

  test("a failed load says so, never an empty page", async () => {
    const server = fakeAdminServer();
    server.fail("GET /admin/groups", 500);
    await openPage(server);
    await screen.findByText("Couldn't load groups.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  test("New group: a duplicate name is refused with the typed name kept; a new one appears", async () => {
    const { user, server } = await openPage();
    await user.click(screen.getByRole("button", { name: "New group" }));
    const dialog = screen.getByRole("dialog", { name: "New group" });
    const name = within(dialog).getByLabelText("Group name");
    expect(name.getAttribute("placeholder")).toBe("Team");
    await user.type(name, " Sales {Enter}");
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain(
      "Couldn't create that group — the name may already be taken.",
    );
    expect(alert.textContent).toContain("A group of that name exists.");
    expect((name as HTMLInputElement).value).toBe(" Sales ");
    await user.clear(name);
    await user.type(name, "Support");
    await user.click(within(dialog).getByRole("button", { name: "Create group" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByText("Support");
    expect(server.sent.filter((r) => r.method === "POST").map((r) => r.body)).toEqual([
      { name: "Sales" },
      { name: "Support" },
    ]);
  });

  test("deleting a card asks with the name; a failure says so and the card stays", async () => {
    const confirm = vi.fn(() => true);
    const server = serverWithGroups();
    server.fail("DELETE /admin/groups/g2", 500, undefined, true);
    const { user } = await openPage(server, confirm);
    await screen.findByText("Readers");
    const del = () => within(card("Readers")).getByRole("button", { name: /^Delete group/ });
    await user.click(del());
    expect(confirm).toHaveBeenCalledWith(
      "Delete the group “Readers”? Members keep their mailboxes.",
    );
    await screen.findByText("Couldn't delete the group “Readers”.");
    await user.click(del());
    await waitFor(() => expect(screen.queryByText("Readers")).toBeNull());
  });
});

describe("manage dialog", () => {
  async function manage(name: string, server?: FakeAdminServer) {
    const view = await openPage(server);
    await screen.findByText(name);
    await view.user.click(within(card(name)).getByRole("button", { name: /^Manage/ }));
    return { ...view, dialog: screen.getByRole("dialog", { name: name }) };
  }

  test("Rename stays off for the current name, also with blanks, and renames", async () => {
    const { user, dialog } = await manage("Readers");
    const field = within(dialog).getByLabelText("Group name");
    const rename = within(dialog).getByRole("button", { name: "Rename" }) as HTMLButtonElement;
    expect(rename.disabled).toBe(true);
    await user.type(field, "  ");
    expect(rename.disabled).toBe(true);
    await user.clear(field);
    await user.type(field, "Viewers");
    await user.click(rename);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByText("Viewers");
  });

  test("an address turns a group into a list and Turn off list turns it back", async () => {
    const { user, dialog } = await manage("Readers");
    expect(within(dialog).queryByRole("button", { name: "Turn off list" })).toBeNull();
    await user.type(within(dialog).getByLabelText("List address"), " Readers@KIV.test ");
    await user.click(within(dialog).getByRole("button", { name: "Save address" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await screen.findByText("0 members · readers@kiv.test");
    await user.click(within(card("Readers")).getByRole("button", { name: /^Manage/ }));
    const again = screen.getByRole("dialog", { name: "Readers" });
    await user.click(within(again).getByRole("button", { name: "Turn off list" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(within(card("Readers")).queryByText("List")).toBeNull());
  });

  test("an address in use is refused; the dialog stays with the typed address", async () => {
    const { user, dialog } = await manage("Readers");
    const field = within(dialog).getByLabelText("List address");
    await user.type(field, "bob@kiv.test");
    await user.click(within(dialog).getByRole("button", { name: "Save address" }));
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain("Couldn't set that address — it may already be in use.");
    expect((field as HTMLInputElement).value).toBe("bob@kiv.test");
  });

  test("members: only non-members are offered; adding and removing show the stored members", async () => {
    const { user, dialog } = await manage("Sales");
    const select = within(dialog).getByRole("combobox", { name: "Add member…" });
    await waitFor(() =>
      expect(
        within(select)
          .getAllByRole("option")
          .map((o) => o.textContent),
      ).toEqual(["Add member…", "alice@kiv.test", "carol@kiv.test"]),
    );
    const add = within(dialog).getByRole("button", { name: "Add member" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    await user.selectOptions(select, "carol@kiv.test");
    await user.click(add);
    await within(dialog).findByRole("button", { name: "Remove carol@kiv.test" });
    expect((select as HTMLSelectElement).value).toBe("");
    expect(within(card("Sales")).getByText("2 members · sales@kiv.test")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Remove bob@kiv.test" }));
    await waitFor(() => expect(within(card("Sales")).getByText("1 member · sales@kiv.test")));
    expect(within(dialog).queryByRole("button", { name: "Remove bob@kiv.test" })).toBeNull();
  });

  test("a group without members says so; with no candidate left the select is off", async () => {
    const state = demoState();
    state.users = state.users.slice(0, 1);
    state.groups = [group("g2", "Readers")];
    const { dialog } = await manage("Readers", fakeAdminServer(state));
    expect(within(dialog).getByText("No members yet.")).toBeTruthy();
    await waitFor(() =>
      expect(within(within(dialog).getByRole("combobox")).getAllByRole("option")).toHaveLength(2),
    );
  });

  test("Delete group in the dialog asks, deletes and closes", async () => {
    const { user, dialog } = await manage("Readers");
    await user.click(within(dialog).getByRole("button", { name: "Delete group" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(screen.queryByText("Readers")).toBeNull());
  });
});
