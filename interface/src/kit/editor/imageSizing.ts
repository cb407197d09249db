// Images put into the editor are kept small: at most 1400 px on the larger side,
// re-encoded (PNG stays PNG, everything else becomes JPEG at quality 0.85).
export const MAX_IMAGE_SIDE = 1400;
export const JPEG_QUALITY = 0.85;

/** The size an image is drawn at, or null when it is embedded as it is. */
export function scaledSize(
  width: number,
  height: number,
): { width: number; height: number } | null {
  const larger = Math.max(width, height);
  if (larger <= MAX_IMAGE_SIDE) return null;
  const factor = MAX_IMAGE_SIDE / larger;
  return { width: Math.round(width * factor), height: Math.round(height * factor) };
}

/** The type a shrunk image is encoded as. */
export function encodedType(fileType: string): "image/png" | "image/jpeg" {
  return fileType.toLowerCase() === "image/png" ? "image/png" : "image/jpeg";
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("unreadable file"));
    reader.readAsDataURL(file);
  });
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("undecodable image"));
    image.src = url;
  });
}

/** The data URL an image file is embedded as: shrunk when larger than allowed. */
export async function embeddableImage(file: File): Promise<string> {
  const original = await readDataUrl(file);
  try {
    const image = await decode(original);
    const size = scaledSize(image.naturalWidth, image.naturalHeight);
    if (size === null) return original;
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) return original;
    context.drawImage(image, 0, 0, size.width, size.height);
    const type = encodedType(file.type);
    const out = canvas.toDataURL(type, type === "image/jpeg" ? JPEG_QUALITY : undefined);
    return out.startsWith(`data:${type}`) ? out : original;
  } catch {
    return original;
  }
}

/** The HTML of an embedded image. */
export function imageFragment(dataUrl: string): string {
  const safe = dataUrl.replace(/"/g, "%22");
  return `<img src="${safe}" alt="" style="max-width:100%;height:auto">`;
}
