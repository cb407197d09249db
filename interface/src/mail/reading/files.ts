// Names and kinds of the files the reading pane offers: attachments and the raw message.
import { subjectLabel } from "../../kit/subjectLabel";

export type AttachmentKind = "archive" | "image" | "spreadsheet" | "document" | "other";

const KINDS: Record<string, AttachmentKind> = {};
for (const [kind, extensions] of [
  ["archive", ["zip", "rar", "7z", "gz", "tar"]],
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"]],
  ["spreadsheet", ["xls", "xlsx", "csv", "ods"]],
  ["document", ["pdf", "doc", "docx", "odt", "txt", "rtf"]],
] as const)
  for (const extension of extensions) KINDS[extension] = kind;

/** The kind of a file by the lower-cased text after its last "." (a name without one, whole). */
export function attachmentKind(name: string | null | undefined): AttachmentKind {
  const lower = (name ?? "").toLowerCase();
  const extension = lower.slice(lower.lastIndexOf(".") + 1);
  return Object.hasOwn(KINDS, extension) ? KINDS[extension] : "other";
}

/** Longest base of a file name made from a subject. */
export const FILE_BASE_CHARS = 60;

/** A subject made safe as a file name's base: runs of other characters become one "_". */
export function fileBase(text: string): string {
  return text.replace(/[^A-Za-z0-9_.-]+/g, "_").slice(0, FILE_BASE_CHARS);
}

/** The file name under which the raw form of a message is saved. */
export function rawFileName(message: { subject?: string | null }): string {
  return `${fileBase(subjectLabel(message))}.eml`;
}

/** The name of a message forwarded as an attachment ("message" for one without a subject). */
export function forwardedFileName(message: { subject?: string | null }): string {
  return `${fileBase(message.subject ?? "message")}.eml`;
}
