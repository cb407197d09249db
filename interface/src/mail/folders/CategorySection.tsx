import { Ellipsis, Pencil, Plus, Tag, Tags, Trash2 } from "lucide-react";
import { useState } from "react";
import type { Category } from "../api/categories";
import { useTexts } from "../../i18n/locale-store";
import { Dot, MenuItem } from "./FolderPane";
import { nextCategoryColor } from "./folderOrder";
import { InlineEditor } from "./InlineEditor";
import { LabelMenu } from "./LabelMenu";

export interface CategorySectionProps {
  categories: readonly Category[];
  /** The category that filters the list, or none. */
  selectedId: string | null;
  canManage: boolean;
  /** A category was chosen; null when the chosen one was chosen again (clear the filter). */
  onSelect: (categoryId: string | null) => void;
  onCreate: (name: string, color: string) => void;
  onUpdate: (categoryId: string, name: string, color: string | null) => void;
  /** The page asks for confirmation. */
  onDelete: (category: Category) => void;
}

/** The categories of the folder pane, with their filter and their management menu. */
export function CategorySection({
  categories,
  selectedId,
  canManage,
  onSelect,
  onCreate,
  onUpdate,
  onDelete,
}: CategorySectionProps) {
  const texts = useTexts();
  const [menu, setMenu] = useState<{ category: Category; x: number; y: number } | null>(null);
  const [rename, setRename] = useState<{ id: string; text: string } | null>(null);
  const [creating, setCreating] = useState<string | null>(null);

  return (
    <section className="mail-folders__categories" aria-label={texts.categories}>
      <div className="mail-folders__heading">
        <Tags size={14} aria-hidden />
        <span>{texts.categories}</span>
        {canManage && (
          <button
            type="button"
            className="mail-folders__add"
            aria-label={texts.categoryNew}
            title={texts.categoryNew}
            onClick={() => setCreating("")}
          >
            <Plus size={16} aria-hidden />
          </button>
        )}
      </div>
      <ul className="mail-folders__group">
        {categories.map((category) => {
          if (rename?.id === category.id) {
            return (
              <li key={category.id} className="mail-folder mail-folder--editing">
                <Dot color={category.color} />
                <InlineEditor
                  initial={rename.text}
                  label={texts.categoryRename}
                  onChange={(text) => setRename({ id: category.id, text })}
                  onCommit={(name) => onUpdate(category.id, name, category.color)}
                  onClose={() => setRename(null)}
                />
              </li>
            );
          }
          const current = category.id === selectedId;
          return (
            <li
              key={category.id}
              className={
                current
                  ? "mail-folder mail-folder--user mail-folder--current"
                  : "mail-folder mail-folder--user"
              }
              onContextMenu={
                canManage
                  ? (event) => {
                      event.preventDefault();
                      setMenu({ category, x: event.clientX, y: event.clientY });
                    }
                  : undefined
              }
            >
              <button
                type="button"
                className="mail-folder__open"
                aria-pressed={current}
                title={category.name}
                onClick={() => onSelect(current ? null : category.id)}
              >
                <Dot color={category.color} />
                <span className="mail-folder__name">{category.name}</span>
              </button>
              {canManage && (
                <button
                  type="button"
                  className="mail-folder__options"
                  aria-label={texts.categoryActions(category.name)}
                  title={texts.categoryActions(category.name)}
                  onClick={(event) => {
                    const rect = event.currentTarget.getBoundingClientRect();
                    setMenu({ category, x: rect.right, y: rect.bottom });
                  }}
                >
                  <Ellipsis size={16} aria-hidden />
                </button>
              )}
            </li>
          );
        })}
        {creating !== null && (
          <li className="mail-folder mail-folder--editing">
            <Tag size={14} aria-hidden />
            <InlineEditor
              initial={creating}
              label={texts.categoryNew}
              placeholder={texts.categoryNamePlaceholder}
              onChange={setCreating}
              onCommit={(name) => onCreate(name, nextCategoryColor(categories.length))}
              onClose={() => setCreating(null)}
            />
          </li>
        )}
      </ul>
      {menu && (
        <LabelMenu
          x={menu.x}
          y={menu.y}
          label={texts.categoryActions(menu.category.name)}
          onClose={() => setMenu(null)}
          onColor={(color) => {
            setMenu(null);
            onUpdate(menu.category.id, menu.category.name, color);
          }}
          before={
            <MenuItem
              icon={<Pencil size={16} aria-hidden />}
              label={texts.categoryRename}
              onClick={() => {
                setMenu(null);
                setRename({ id: menu.category.id, text: menu.category.name });
              }}
            />
          }
          after={
            <MenuItem
              danger
              icon={<Trash2 size={16} aria-hidden />}
              label={texts.categoryDelete}
              onClick={() => {
                setMenu(null);
                onDelete(menu.category);
              }}
            />
          }
        />
      )}
    </section>
  );
}
