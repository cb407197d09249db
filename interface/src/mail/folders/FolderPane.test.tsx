import { cleanup, createEvent, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n/locale-store";
import type { Category } from "../api/categories";
import type { Mailbox } from "../../api/mailboxes";
import { CategorySection, type CategorySectionProps } from "./CategorySection";
import { FolderPane, type FolderPaneProps } from "./FolderPane";

afterEach(() => {
  cleanup();
  setLanguage("en");
});

function box(id: string, overrides: Partial<Mailbox> = {}): Mailbox {
  return {
    id,
    name: id,
    role: null,
    parentId: null,
    sortOrder: 0,
    unreadEmails: 0,
    color: null,
    ...overrides,
  };
}

const boxes: Mailbox[] = [
  box("trash", { name: "Trash", role: "trash" }),
  box("inbox", { name: "Inbox", role: "inbox", unreadEmails: 4 }),
  box("projects", { name: "Projects", color: "#3f7cac", unreadEmails: 2 }),
  box("q3", { name: "Q3", parentId: "projects" }),
];

function props(overrides: Partial<FolderPaneProps> = {}): FolderPaneProps {
  return {
    mailboxes: { status: "ready", data: boxes, reload: vi.fn() },
    selectedId: "inbox",
    collapsed: false,
    flaggedActive: false,
    activeLabel: "ada@example.com",
    showAccountHeader: false,
    otherAccounts: [],
    canManage: true,
    onSelect: vi.fn(),
    onSelectFlagged: vi.fn(),
    onSelectAccount: vi.fn(),
    onCompose: vi.fn(),
    onDropMessage: vi.fn(),
    onSetColor: vi.fn(),
    onCreateFolder: vi.fn(),
    onRenameFolder: vi.fn(),
    onDeleteFolder: vi.fn(),
    ...overrides,
  };
}

/** A drag's data as the browser hands it to drop targets. */
function dragData(entries: Record<string, string>) {
  return {
    types: Object.keys(entries),
    getData: (type: string) => entries[type] ?? "",
    dropEffect: "none",
  };
}

function rowOf(name: string): HTMLElement {
  return screen.getByRole("button", { name: new RegExp(`^${name}`) }).closest("li") as HTMLElement;
}

describe("FolderPane", () => {
  it("lists system folders by role, then Flagged, then the tree, and reports choices", async () => {
    const p = props();
    render(<FolderPane {...p} />);
    const names = screen
      .getAllByRole("button")
      .map((b) => b.getAttribute("title"))
      .filter((t) => t && !t.startsWith("Options"));
    expect(names).toEqual(["Compose", "Inbox", "Trash", "Flagged", "New folder", "Projects", "Q3"]);
    expect(screen.getByRole("button", { name: /Inbox/ }).getAttribute("aria-current")).toBe("page");
    expect(within(rowOf("Inbox")).getByText("4")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Q3" }));
    expect(p.onSelect).toHaveBeenCalledWith("q3");
    await userEvent.click(screen.getByRole("button", { name: "Flagged" }));
    expect(p.onSelectFlagged).toHaveBeenCalledOnce();
    await userEvent.click(screen.getByRole("button", { name: "Compose" }));
    expect(p.onCompose).toHaveBeenCalledOnce();
  });

  it("reports the dropped ids of a message drag and refuses other drags", () => {
    const p = props();
    render(<FolderPane {...p} />);
    const row = rowOf("Projects");
    const messages = dragData({ "application/x-kiv-email": "e1,,e2" });
    expect(fireEvent.dragEnter(row, { dataTransfer: messages })).toBe(false);
    expect(row.dataset.dropTarget).toBe("true");
    fireEvent.dragOver(row, { dataTransfer: messages });
    expect(messages.dropEffect).toBe("move");
    fireEvent.drop(row, { dataTransfer: messages });
    expect(p.onDropMessage).toHaveBeenCalledExactlyOnceWith(["e1", "e2"], "projects");
    expect(row.dataset.dropTarget).toBeUndefined();

    const text = dragData({ "text/plain": "e9" });
    // A drag of other data is not accepted: the browser's default (no drop) stays.
    expect(fireEvent.dragOver(row, { dataTransfer: text })).toBe(true);
    fireEvent.drop(row, { dataTransfer: text });
    fireEvent.drop(row, { dataTransfer: dragData({ "application/x-kiv-email": "," }) });
    expect(p.onDropMessage).toHaveBeenCalledTimes(1);
    // Leaving for an element inside the row keeps the mark; leaving the row clears it.
    fireEvent.dragEnter(row, { dataTransfer: messages });
    const leave = (to: Element | null) => {
      // jsdom has no DragEvent, so the generic event gets its related target by hand.
      const event = createEvent.dragLeave(row, { dataTransfer: messages });
      Object.defineProperty(event, "relatedTarget", { value: to });
      fireEvent(row, event);
    };
    leave(row.firstElementChild);
    expect(row.dataset.dropTarget).toBe("true");
    leave(document.body);
    expect(row.dataset.dropTarget).toBeUndefined();
    // The Flagged entry takes no drops.
    expect(fireEvent.dragOver(rowOf("Flagged"), { dataTransfer: messages })).toBe(true);
  });

  it("creates a folder from the New folder button; Escape abandons, blank is never sent", async () => {
    const p = props();
    render(<FolderPane {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "New folder" }));
    await userEvent.keyboard("  Receipts  {Enter}");
    expect(p.onCreateFolder).toHaveBeenCalledExactlyOnceWith("Receipts", null);
    await userEvent.click(screen.getByRole("button", { name: "New folder" }));
    await userEvent.keyboard("Gone{Escape}");
    await userEvent.click(screen.getByRole("button", { name: "New folder" }));
    await userEvent.keyboard("   {Enter}");
    expect(p.onCreateFolder).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("the folder menu: subfolder, rename, colour and delete", async () => {
    const p = props();
    render(<FolderPane {...p} />);
    const options = () => screen.getByRole("button", { name: "Options for the Projects folder" });

    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "New subfolder" }));
    await userEvent.keyboard("Q4{Enter}");
    expect(p.onCreateFolder).toHaveBeenCalledWith("Q4", "projects");

    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const field = screen.getByRole("textbox", { name: "Rename" }) as HTMLInputElement;
    expect(field.value).toBe("Projects");
    await userEvent.clear(field);
    await userEvent.type(field, "Work");
    fireEvent.blur(field);
    expect(p.onRenameFolder).toHaveBeenCalledExactlyOnceWith("projects", "Work");

    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "#b03a4b" }));
    expect(p.onSetColor).toHaveBeenCalledWith("projects", "#b03a4b");
    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "No color" }));
    expect(p.onSetColor).toHaveBeenLastCalledWith("projects", null);

    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete folder" }));
    expect(p.onDeleteFolder).toHaveBeenCalledWith(boxes[2]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens the menu at the pointer, kept 200 px from the right edge, and closes it beside", async () => {
    render(<FolderPane {...props()} />);
    fireEvent.contextMenu(rowOf("Q3"), { clientX: window.innerWidth - 10, clientY: 50 });
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe(`${window.innerWidth - 200}px`);
    await userEvent.click(screen.getByTestId("menu-layer"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(rowOf("Q3"));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    // System folders have no menu.
    fireEvent.contextMenu(rowOf("Inbox"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a read-only mailbox offers no management", () => {
    render(<FolderPane {...props({ canManage: false })} />);
    expect(screen.queryByRole("button", { name: "New folder" })).toBeNull();
    expect(screen.queryByRole("button", { name: /Options for/ })).toBeNull();
    fireEvent.contextMenu(rowOf("Q3"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("shows the loading and error states; Try again reloads", async () => {
    const reload = vi.fn();
    const { rerender } = render(
      <FolderPane {...props({ mailboxes: { status: "loading", reload } })} />,
    );
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Compose" })).toBeTruthy();
    rerender(<FolderPane {...props({ mailboxes: { status: "error", reload } })} />);
    expect(screen.getByText("Could not load your folders.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("lists other accounts' folders, which fold and report the account", async () => {
    const p = props({
      showAccountHeader: true,
      otherAccounts: [
        {
          id: "acc2",
          name: "sales@example.com",
          readOnly: true,
          boxes: [box("s-in", { name: "Inbox", role: "inbox" })],
        },
      ],
    });
    render(<FolderPane {...p} />);
    expect(screen.getByTitle("ada@example.com")).toBeTruthy();
    const shared = screen.getByRole("region", { name: "Shared mailboxes" });
    expect(within(shared).getByRole("img", { name: "read-only" })).toBeTruthy();
    await userEvent.click(within(shared).getByRole("button", { name: "Inbox" }));
    expect(p.onSelectAccount).toHaveBeenCalledWith("acc2", "s-in");
    await userEvent.click(within(shared).getByRole("button", { name: /sales@example.com/ }));
    expect(within(shared).queryByRole("button", { name: "Inbox" })).toBeNull();
  });

  it("speaks French", () => {
    setLanguage("fr");
    render(<FolderPane {...props()} />);
    expect(screen.getByRole("navigation", { name: "Dossiers" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Nouveau message" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Avec drapeau" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Nouveau dossier" })).toBeTruthy();
  });

  it("collapsed, keeps only icons, still selecting and taking drops", async () => {
    const p = props({
      collapsed: true,
      extraSection: <p>categories here</p>,
      showAccountHeader: true,
    });
    render(<FolderPane {...p} />);
    expect(screen.queryByText("Folders")).toBeNull();
    expect(screen.queryByText("categories here")).toBeNull();
    expect(screen.queryByText("ada@example.com")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Projects" }));
    expect(p.onSelect).toHaveBeenCalledWith("projects");
    fireEvent.drop(rowOf("Projects"), {
      dataTransfer: dragData({ "application/x-kiv-email": "e1" }),
    });
    expect(p.onDropMessage).toHaveBeenCalledWith(["e1"], "projects");
  });
});

describe("CategorySection", () => {
  const categories: Category[] = Array.from({ length: 8 }, (_, i) => ({
    id: `c${i}`,
    name: `Cat ${i}`,
    color: null,
    keyword: `$category_c${i}`,
  }));

  function sectionProps(overrides: Partial<CategorySectionProps> = {}): CategorySectionProps {
    return {
      categories,
      selectedId: null,
      canManage: true,
      onSelect: vi.fn(),
      onCreate: vi.fn(),
      onUpdate: vi.fn(),
      onDelete: vi.fn(),
      ...overrides,
    };
  }

  it("selects a category and clears the filter on a second click", async () => {
    const p = sectionProps({ selectedId: "c1" });
    render(<CategorySection {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "Cat 2" }));
    expect(p.onSelect).toHaveBeenLastCalledWith("c2");
    await userEvent.click(screen.getByRole("button", { name: "Cat 1" }));
    expect(p.onSelect).toHaveBeenLastCalledWith(null);
  });

  it("gives the ninth category the first palette colour", async () => {
    const p = sectionProps();
    render(<CategorySection {...p} />);
    await userEvent.click(screen.getByRole("button", { name: "New category" }));
    await userEvent.keyboard("Travel{Enter}");
    expect(p.onCreate).toHaveBeenCalledWith("Travel", "#5b8a72");
  });

  it("renames, recolours and deletes from its menu", async () => {
    const p = sectionProps({ categories: [{ ...categories[0], color: "#3f7cac" }] });
    render(<CategorySection {...p} />);
    const options = () => screen.getByRole("button", { name: "Options for the Cat 0 category" });
    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    await userEvent.keyboard("{Control>}a{/Control}Trips{Enter}");
    expect(p.onUpdate).toHaveBeenCalledWith("c0", "Trips", "#3f7cac");
    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "No color" }));
    expect(p.onUpdate).toHaveBeenLastCalledWith("c0", "Cat 0", null);
    await userEvent.click(options());
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete category" }));
    expect(p.onDelete).toHaveBeenCalledWith(expect.objectContaining({ id: "c0" }));
  });

  it("offers no add button and no menus without the right to manage", () => {
    render(<CategorySection {...sectionProps({ canManage: false })} />);
    expect(screen.queryByRole("button", { name: "New category" })).toBeNull();
    expect(screen.queryByRole("button", { name: /Options for/ })).toBeNull();
  });
});
