// The delegation dialog over a fake server, opened from the users page: candidates, grants and
// their changes, folder scopes, and failures.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { demoState, fakeAdminServer, type FakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

async function openFor(email: string, server: FakeAdminServer = fakeAdminServer()) {
  const view = renderConsole(server, "/admin/users");
  await screen.findByText(email, { selector: "strong" });
  const row = screen.getByText(email, { selector: "strong" }).closest("li")!;
  await view.user.click(within(row).getByRole("button", { name: /^Shared access/ }));
  const dialog = screen.getByRole("dialog", { name: `Who can access ${email}` });
  return { ...view, server, dialog };
}

const options = (select: HTMLElement) =>
  within(select)
    .getAllByRole("option")
    .map((o) => o.textContent);

describe("delegation dialog", () => {
  test("adds a colleague with the defaults; the owner and current delegates are not offered", async () => {
    const { user, dialog, server } = await openFor("bob@kiv.test");
    await within(dialog).findByText("No one else has access yet.");
    const select = within(dialog).getByRole("combobox", { name: "Add person…" });
    expect(options(select)).toEqual(["Add person…", "alice@kiv.test", "carol@kiv.test"]);
    await user.selectOptions(select, "carol@kiv.test");
    await user.click(within(dialog).getByRole("button", { name: "Add person" }));
    await within(dialog).findByText("carol@kiv.test", { selector: ".admin-delegate-email" });
    expect(server.sent.find((r) => r.url.endsWith("/admin/delegates"))?.body).toEqual({
      ownerId: "u2",
      delegateId: "u3",
      canWrite: true,
      sendMode: "none",
      folders: [],
    });
    expect(options(select)).toEqual(["Add person…", "alice@kiv.test"]);
    expect(within(dialog).getByText("Whole mailbox")).toBeTruthy();
  });

  test("with no candidate left the select and Add person are off", async () => {
    const state = demoState();
    state.delegates.u2 = [
      { id: "u1", email: "alice@kiv.test", canWrite: true, sendMode: "none", folders: [] },
      { id: "u3", email: "carol@kiv.test", canWrite: false, sendMode: "none", folders: [] },
    ];
    const { dialog } = await openFor("bob@kiv.test", fakeAdminServer(state));
    await within(dialog).findByText("carol@kiv.test", { selector: ".admin-delegate-email" });
    expect(
      (within(dialog).getByRole("combobox", { name: "Add person…" }) as HTMLSelectElement).disabled,
    ).toBe(true);
    expect(
      (within(dialog).getByRole("button", { name: "Add person" }) as HTMLButtonElement).disabled,
    ).toBe(true);
  });

  test("Send on behalf stores managing access, and going back to Can't send keeps it", async () => {
    const state = demoState();
    state.delegates.u2 = [
      { id: "u3", email: "carol@kiv.test", canWrite: false, sendMode: "none", folders: [] },
    ];
    const { user, dialog, server } = await openFor("bob@kiv.test", fakeAdminServer(state));
    const send = await within(dialog).findByRole("combobox", { name: "Send permission" });
    await user.selectOptions(send, "Send on behalf");
    await waitFor(() => expect(server.state.delegates.u2[0].sendMode).toBe("on_behalf"));
    expect(server.state.delegates.u2[0].canWrite).toBe(true);
    await waitFor(() =>
      expect(
        (within(dialog).getByRole("combobox", { name: "Access level" }) as HTMLSelectElement)
          .disabled,
      ).toBe(true),
    );
    await user.selectOptions(
      within(dialog).getByRole("combobox", { name: "Send permission" }),
      "Can't send",
    );
    await waitFor(() => expect(server.state.delegates.u2[0].sendMode).toBe("none"));
    expect(server.state.delegates.u2[0].canWrite).toBe(true);
  });

  test("folders: a scope shows the folder names; nothing ticked cannot be saved; Whole mailbox widens on purpose", async () => {
    const state = demoState();
    state.delegates.u2 = [
      { id: "u3", email: "carol@kiv.test", canWrite: true, sendMode: "none", folders: [] },
    ];
    const { user, dialog, server } = await openFor("bob@kiv.test", fakeAdminServer(state));
    await user.click(await within(dialog).findByRole("button", { name: "Limit to folders" }));
    const save = within(dialog).getByRole("button", { name: "Save folders" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await user.click(within(dialog).getByRole("checkbox", { name: "Projects" }));
    await user.click(save);
    await within(dialog).findByText("Projects", { selector: ".admin-delegate-scope" });
    expect(server.state.delegates.u2[0].folders).toEqual(["m3"]);
    await user.click(within(dialog).getByRole("button", { name: "Limit to folders" }));
    await user.click(within(dialog).getByRole("button", { name: "Whole mailbox" }));
    await within(dialog).findByText("Whole mailbox", { selector: ".admin-delegate-scope" });
    expect(server.state.delegates.u2[0].folders).toEqual([]);
  });

  test("without the owner's folders there is no folder button; Remove access revokes at once", async () => {
    const state = demoState();
    state.delegates.u2 = [
      { id: "u3", email: "carol@kiv.test", canWrite: true, sendMode: "none", folders: ["zz"] },
    ];
    const server = fakeAdminServer(state);
    server.fail("GET /admin/users/u2/mailboxes", 500);
    const { user, dialog } = await openFor("bob@kiv.test", server);
    await within(dialog).findByText("zz", { selector: ".admin-delegate-scope" });
    expect(within(dialog).queryByRole("button", { name: "Limit to folders" })).toBeNull();
    expect(within(dialog).queryByRole("alert")).toBeNull();
    await user.click(within(dialog).getByRole("button", { name: "Remove access" }));
    await within(dialog).findByText("No one else has access yet.");
  });

  test("a refused change says why and the list stays as stored", async () => {
    const state = demoState();
    const server = fakeAdminServer(state);
    server.fail("POST /admin/delegates", 403, "Grants are frozen.");
    const { user, dialog } = await openFor("bob@kiv.test", server);
    await within(dialog).findByText("No one else has access yet.");
    await user.selectOptions(within(dialog).getByRole("combobox"), "carol@kiv.test");
    await user.click(within(dialog).getByRole("button", { name: "Add person" }));
    const alert = await within(dialog).findByRole("alert");
    expect(alert.textContent).toContain("That access change didn't work — please try again.");
    expect(alert.textContent).toContain("Grants are frozen.");
    expect(within(dialog).getByText("No one else has access yet.")).toBeTruthy();
    expect((within(dialog).getByRole("combobox") as HTMLSelectElement).value).toBe("u3");
  });
});
