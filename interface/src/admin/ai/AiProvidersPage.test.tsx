// The AI providers page over an in-memory provider list: card states, the dialog's save rules
// (models, key, default), the connection test, and the enable switch's default rule.
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test } from "vitest";
import type { AiProvider, AiProviderRecord, ConnectionTest } from "../adminApi";
import { AiProvidersPage, type AiProvidersApi } from "./AiProvidersPage";
import { cardStatus, kindOf, modelsToSave } from "./providerKinds";

afterEach(cleanup);

function fakeApi(
  initial: AiProvider[] = [],
  test: ConnectionTest | Error = { ok: true, models: 2 },
) {
  const state = {
    list: initial.map((p) => ({ ...p })),
    upserts: [] as AiProviderRecord[],
    defaults: [] as string[],
    tests: [] as unknown[][],
  };
  const api: AiProvidersApi = {
    listProviders: async () => state.list.map((p) => ({ ...p })),
    upsertProvider: async (record) => {
      state.upserts.push(record);
      const { apiKey, ...rest } = record;
      const old = state.list.find((p) => p.id === record.id);
      const next: AiProvider = {
        isDefault: old?.isDefault ?? false,
        hasKey: (old?.hasKey ?? false) || apiKey !== undefined,
        ...rest,
      };
      state.list = old
        ? state.list.map((p) => (p.id === record.id ? next : p))
        : [...state.list, next];
    },
    setDefaultProvider: async (id) => {
      state.defaults.push(id);
      state.list = state.list.map((p) => ({ ...p, isDefault: p.id === id }));
    },
    testConnection: async (...args) => {
      state.tests.push(args);
      if (test instanceof Error) throw test;
      return test;
    },
  };
  return { api, state };
}

const provider = (extra: Partial<AiProvider>): AiProvider => ({
  id: "p1",
  kind: "openai",
  label: "OpenAI",
  baseUrl: "https://api.openai.com",
  model: "gpt-4o-mini",
  enabled: false,
  isDefault: false,
  hasKey: false,
  ...extra,
});

async function openPage(api: AiProvidersApi) {
  const user = userEvent.setup();
  render(<AiProvidersPage api={api} newId={() => "new-id"} />);
  await screen.findByText("Self-hosted (recommended)");
  return user;
}

const card = (name: string) => screen.getByText(name, { selector: "strong" }).closest("li")!;

describe("provider rules", () => {
  test.each([
    ["openai", undefined, "notConfigured"],
    ["openai", { enabled: true }, "connected"],
    ["openai", { hasKey: true }, "keyAdded"],
    ["openai", {}, "ready"],
    ["ollama", { hasKey: true }, "ready"],
  ] as const)("%s %o is %s", (kind, extra, status) => {
    expect(cardStatus(kindOf(kind), extra ? provider(extra) : undefined)).toBe(status);
  });

  test("a save keeps the typed model unless it is empty or already a chip", () => {
    expect(modelsToSave([], " llama3.2 ")).toEqual(["llama3.2"]);
    expect(modelsToSave(["a"], "a")).toEqual(["a"]);
    expect(modelsToSave(["a"], "  ")).toEqual(["a"]);
  });
});

describe("AI providers page", () => {
  test("cards show status, endpoint and model, and the default", async () => {
    const { api } = fakeApi([
      provider({ enabled: true, isDefault: true, hasKey: true }),
      provider({ id: "p2", kind: "kiv", label: "kiv AI", baseUrl: "", model: "x" }),
    ]);
    await openPage(api);
    await waitFor(() => expect(within(card("OpenAI")).getByText("Connected")).toBeTruthy());
    expect(within(card("OpenAI")).getByText("Default")).toBeTruthy();
    expect(within(card("OpenAI")).getByText("https://api.openai.com · gpt-4o-mini")).toBeTruthy();
    // Configured with an empty endpoint: the description stays.
    expect(within(card("kiv AI")).getByText(/EU-hosted/)).toBeTruthy();
    expect(within(card("kiv AI")).getByText("Built in")).toBeTruthy();
    expect(within(card("Anthropic")).getByText("Not configured")).toBeTruthy();
    expect(within(card("Anthropic")).getByRole("switch")).toHaveProperty("disabled", true);
  });

  test("saving the first provider with a typed model makes it the default", async () => {
    const { api, state } = fakeApi();
    const user = await openPage(api);
    await user.click(screen.getByRole("button", { name: "Manage Ollama" }));
    const dialog = screen.getByRole("dialog", { name: "Configure Ollama" });
    expect(within(dialog).getByLabelText("API endpoint")).toHaveProperty(
      "value",
      "http://127.0.0.1:11434",
    );
    await user.click(within(dialog).getByRole("button", { name: "Save & enable" }));
    expect(within(dialog).getByRole("alert").textContent).toContain(
      "An endpoint and a model are required.",
    );
    await user.type(within(dialog).getByLabelText("Enabled models"), "llama3.2");
    await user.click(within(dialog).getByRole("button", { name: "Save & enable" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(state.upserts).toEqual([
      {
        id: "new-id",
        kind: "ollama",
        label: "Ollama",
        baseUrl: "http://127.0.0.1:11434",
        model: "llama3.2",
        enabled: true,
      },
    ]);
    expect(state.defaults).toEqual(["new-id"]);
    await waitFor(() => expect(within(card("Ollama")).getByText("Default")).toBeTruthy());
  });

  test("re-saving a provider with a key and no typed key sends none; a second save keeps the default", async () => {
    const { api, state } = fakeApi([
      provider({ id: "o", kind: "ollama", label: "Ollama", enabled: true, isDefault: true }),
      provider({ hasKey: true }),
    ]);
    const user = await openPage(api);
    await user.click(await screen.findByRole("button", { name: "Manage OpenAI" }));
    const dialog = screen.getByRole("dialog", { name: "Connect OpenAI" });
    expect(within(dialog).getByLabelText("API key")).toHaveProperty(
      "placeholder",
      "Saved — leave blank to keep the current key",
    );
    await user.click(within(dialog).getByRole("button", { name: "Save & enable" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(state.upserts[0]).not.toHaveProperty("apiKey");
    expect(state.defaults).toEqual([]);
    await waitFor(() => expect(within(card("OpenAI")).getByText("Connected")).toBeTruthy());
  });

  test("the test sends the typed key and the saved provider, and shows its result", async () => {
    const { api, state } = fakeApi([provider({ hasKey: true })], { ok: true, models: 1 });
    const user = await openPage(api);
    await user.click(await screen.findByRole("button", { name: "Manage OpenAI" }));
    const dialog = screen.getByRole("dialog");
    await user.type(within(dialog).getByLabelText("API key"), " sk-typed ");
    await user.click(within(dialog).getByRole("button", { name: "Test connection" }));
    await within(dialog).findByText("Connection verified — 1 model reachable");
    expect(state.tests).toEqual([
      ["https://api.openai.com", "sk-typed", { id: "p1", kind: "openai" }],
    ]);
    expect(within(dialog).getByRole("button", { name: "Test again" })).toBeTruthy();
    // Editing the endpoint clears the result.
    await user.type(within(dialog).getByLabelText("API endpoint"), "/");
    expect(within(dialog).queryByText(/Connection verified/)).toBeNull();
  });

  test.each([[{ ok: false, models: 0 }], [new Error("admin 500")]])(
    "a failed test (%o) says so",
    async (result) => {
      const { api } = fakeApi([provider({})], result);
      const user = await openPage(api);
      await user.click(await screen.findByRole("button", { name: "Manage OpenAI" }));
      await user.click(screen.getByRole("button", { name: "Test connection" }));
      expect(await screen.findByText("Couldn't reach that endpoint.")).toBeTruthy();
    },
  );

  test("switching on a provider while the default is off makes it the default", async () => {
    const { api, state } = fakeApi([
      provider({ id: "o", kind: "ollama", label: "Ollama", isDefault: true }),
      provider({ hasKey: true }),
    ]);
    const user = await openPage(api);
    await waitFor(() => expect(within(card("OpenAI")).getByRole("switch")).toBeTruthy());
    await user.click(within(card("OpenAI")).getByRole("switch"));
    await waitFor(() => expect(state.defaults).toEqual(["p1"]));
    expect(state.upserts[0]).toEqual({
      id: "p1",
      kind: "openai",
      label: "OpenAI",
      baseUrl: "https://api.openai.com",
      model: "gpt-4o-mini",
      enabled: true,
    });
    await waitFor(() => expect(within(card("OpenAI")).getByText("Default")).toBeTruthy());
  });
});
