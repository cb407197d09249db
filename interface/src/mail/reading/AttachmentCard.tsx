// One listed attachment: its kind, name and size; a click downloads and saves it.
import {
  Download,
  File,
  FileArchive,
  FileImage,
  FileSpreadsheet,
  FileText,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import type { EmailBodyPart } from "../../api/messages";
import { useTexts } from "../../i18n/locale-store";
import { formatSize } from "../../kit/formatSize";
import { Spinner } from "../../kit/Spinner";
import { attachmentKind, type AttachmentKind } from "./files";
import { saveFile } from "./saveFile";

const KIND_ICONS: Record<AttachmentKind, LucideIcon> = {
  archive: FileArchive,
  image: FileImage,
  spreadsheet: FileSpreadsheet,
  document: FileText,
  other: File,
};

export interface AttachmentCardProps {
  attachment: EmailBodyPart;
  download: (blobId: string, name: string) => Promise<Blob>;
}

export function AttachmentCard({ attachment, download }: AttachmentCardProps) {
  const t = useTexts();
  const [state, setState] = useState<"idle" | "busy" | "failed">("idle");
  const name = attachment.name || "attachment";
  const kind = attachmentKind(name);
  const KindIcon = KIND_ICONS[kind];
  const onClick = async () => {
    if (state === "busy") return;
    setState("busy");
    try {
      saveFile(await download(attachment.blobId, name), name);
      setState("idle");
    } catch {
      setState("failed");
    }
  };
  const second =
    state === "busy"
      ? t.attachmentDownloading
      : state === "failed"
        ? t.attachmentFailed
        : formatSize(attachment.size);
  return (
    <button
      type="button"
      className={`mail-attachment${state === "failed" ? " mail-attachment--failed" : ""}`}
      data-kind={kind}
      title={state === "failed" ? t.attachmentFailed : t.downloadAttachment(name)}
      disabled={state === "busy"}
      onClick={() => void onClick()}
    >
      <KindIcon size={22} aria-hidden className="mail-attachment__kind" />
      <span className="mail-attachment__text">
        <span className="mail-attachment__name">{name}</span>
        <span className="mail-attachment__size">{second}</span>
      </span>
      {state === "busy" ? <Spinner size={14} /> : <Download size={14} aria-hidden />}
    </button>
  );
}
