/** The data type of messages dragged out of the list onto a folder. */
export const MESSAGE_DRAG_TYPE = "application/x-kiv-email";

/** The dragged ids as carried in the drag data: joined by "," with no spaces. */
export function encodeDraggedIds(ids: readonly string[]): string {
  return ids.join(",");
}

/** The ids of a drop's data; empty pieces are dropped. */
export function decodeDraggedIds(data: string): string[] {
  return data.split(",").filter((id) => id !== "");
}
