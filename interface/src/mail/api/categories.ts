// Categories: coloured labels that messages carry as keywords.
import { entry, listOf, mentions, type JmapEngine } from "../../api/core";
import { JmapError } from "../../api/jmapError";

export interface Category {
  id: string;
  name: string;
  color: string | null;
  /** The keyword that marks a message as carrying this category. */
  keyword: string;
}

/** The keyword the client writes to put a category on a message. */
export function categoryKeyword(categoryId: string): string {
  return `$category_${categoryId}`;
}

export async function categories(engine: JmapEngine): Promise<Category[]> {
  const accountId = await engine.accountId();
  const args = await engine.call([["Category/get", { accountId, ids: null }, "c"]], "c");
  return listOf<Category>(args);
}

async function setCategories(
  engine: JmapEngine,
  change: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const accountId = await engine.accountId();
  return engine.call([["Category/set", { accountId, ...change }, "s"]], "s");
}

/** Creates a category and returns what the server set on it (at least its id). */
export async function createCategory(
  engine: JmapEngine,
  name: string,
  color: string | null,
): Promise<Category> {
  const category: Record<string, unknown> = { name };
  if (color !== null) category.color = color;
  const result = await setCategories(engine, { create: { c: category } });
  const created = entry(result.created, "c");
  if (!created) throw new JmapError("could not create the category");
  return created as unknown as Category;
}

export async function updateCategory(
  engine: JmapEngine,
  categoryId: string,
  name: string,
  color: string | null,
): Promise<void> {
  const result = await setCategories(engine, { update: { [categoryId]: { name, color } } });
  if (mentions(result.notUpdated, categoryId)) throw new JmapError("could not update the category");
}

export async function deleteCategory(engine: JmapEngine, categoryId: string): Promise<void> {
  const result = await setCategories(engine, { destroy: [categoryId] });
  if (mentions(result.notDestroyed, categoryId)) {
    throw new JmapError("could not delete the category");
  }
}

export function setCategory(
  engine: JmapEngine,
  emailId: string,
  categoryId: string,
  on: boolean,
): Promise<void> {
  return setCategoryMany(engine, [emailId], categoryId, on);
}

export async function setCategoryMany(
  engine: JmapEngine,
  emailIds: string[],
  categoryId: string,
  on: boolean,
): Promise<void> {
  if (emailIds.length === 0) return;
  const patch = { [`keywords/${categoryKeyword(categoryId)}`]: on ? true : null };
  const update = Object.fromEntries(emailIds.map((id) => [id, patch]));
  const accountId = await engine.accountId();
  await engine.call([["Email/set", { accountId, update }, "s"]], "s");
}
