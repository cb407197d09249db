// What may go into the editor: HTML written elsewhere (a stored signature or footer, pasted
// content) is cleaned first, and links lead only to web and mail addresses.
import DOMPurify from "dompurify";

const SAFE_URL = /^(?:https?:|mailto:)/i;

/** Whether a link target may stay: web and mail addresses only. */
export function isSafeLinkTarget(url: string): boolean {
  return SAFE_URL.test(url.trim());
}

let hooked = false;
function hookLinks(): void {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    if (node.hasAttribute?.("href") && !isSafeLinkTarget(node.getAttribute("href") ?? ""))
      node.removeAttribute("href");
  });
}

/**
 * HTML written elsewhere (signature, organisation footer, pasted content) made safe to put into
 * the editor: no script, no event handlers, links to http, https and mailto only, images only
 * as data.
 */
export function sanitizeEditorHtml(html: string): string {
  hookLinks();
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: [
      "style",
      "form",
      "input",
      "button",
      "textarea",
      "select",
      "iframe",
      "object",
      "embed",
    ],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|data:image\/(?:png|jpeg|gif|webp);)/i,
  });
}
