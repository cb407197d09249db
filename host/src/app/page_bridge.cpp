/*
 * Builds the JavaScript that links the page to the host, and the snippets that push channel
 * payloads into it. The script packs a call as a 4-byte big-endian length, a JSON head and the raw
 * byte blocks, the layout decode_invocation reads, and posts it with the token in a header. The
 * answer's content type decides how it is read: as raw bytes, as the id of bytes handed over
 * earlier, or as JSON. Host pushes travel the other way, through a deliver function that finds the
 * receiver by its callback id.
 */
#include "app/page_bridge.h"

#include <nlohmann/json.hpp>

#include "app/app_origin.h"
#include "bridge/wire.h"
#include "platform/shell.h"

namespace corvane::app {

namespace {

// Kept free of template literals so the values below can be spliced in as
// JSON text.
constexpr const char* kScript = R"JS((() => {
  "use strict";
  if (window.top !== window || location.protocol !== "app:" || window.__CORVANE_HOST__) return;
  const SERVER = __SERVER__;
  const TOKEN = __TOKEN__;
  const ENDPOINT = __ENDPOINT__;
  const PAGE_BYTES = __PAGE_BYTES__;
  const BYTES_RECEIVER = __BYTES_RECEIVER__;
  // Taken before any of the page's scripts run, so that nothing replaced
  // later (a patched fetch, say) ever sees the token or an answer.
  const uncurry = (f) => Function.prototype.call.bind(f);
  const fetchFn = uncurry(window.fetch);
  const headerOf = uncurry(Headers.prototype.get);
  const responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, "headers").get);
  const responseOk = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, "ok").get);
  const responseStatus = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, "status").get);
  const textOf = uncurry(Response.prototype.text);
  const bytesOf = uncurry(Response.prototype.arrayBuffer);
  const parse = JSON.parse;
  const encoder = new TextEncoder();
  const callbacks = new Map();
  let nextCallback = 1;
  // Large byte answers arrive apart from their answer: the host hands them
  // over first, by id, and the answer then names the id.
  const handedBytes = new Map();
  function receiveBytes(id, buffer) {
    if (typeof id === "number" && buffer instanceof ArrayBuffer) handedBytes.set(id, buffer);
  }
  function takeBytes(id) {
    const buffer = handedBytes.get(id);
    handedBytes.delete(id);
    if (!buffer) throw new Error("the host's answer lost its bytes");
    return new Uint8Array(buffer);
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }
  function asBytes(value) {
    return value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  async function invoke(command, args) {
    if (typeof command !== "string") throw new TypeError("command must be a string");
    const blobs = [];
    const argsText = JSON.stringify(args === undefined ? {} : args, (key, value) => {
      if (isBytes(value)) {
        blobs.push(asBytes(value));
        return { "$bytes": blobs.length - 1 };
      }
      return value;
    });
    const head = encoder.encode(
      '{"command":' + JSON.stringify(command) + ',"args":' + argsText +
        ',"blobs":' + JSON.stringify(blobs.map((b) => b.byteLength)) + "}");
    let size = 4 + head.byteLength;
    for (const b of blobs) size += b.byteLength;
    const body = new Uint8Array(size);
    new DataView(body.buffer).setUint32(0, head.byteLength);
    body.set(head, 4);
    let offset = 4 + head.byteLength;
    for (const b of blobs) {
      body.set(b, offset);
      offset += b.byteLength;
    }
    const response = await fetchFn(window, ENDPOINT, {
      method: "POST",
      headers: { "content-type": "application/octet-stream", "x-corvane-bridge": TOKEN },
      body,
      cache: "no-store",
    });
    const type = headerOf(responseHeaders(response), "content-type") || "";
    if (!responseOk(response)) {
      let message = "host command " + command + " failed (" + responseStatus(response) + ")";
      try {
        const answer = parse(await textOf(response));
        if (answer && typeof answer.error === "string") message = answer.error;
      } catch (_) {}
      throw new Error(message);
    }
    if (type.startsWith("application/octet-stream")) return new Uint8Array(await bytesOf(response));
    if (type.startsWith(PAGE_BYTES)) return takeBytes(Number(await textOf(response)));
    const text = await textOf(response);
    return text === "" ? null : parse(text);
  }

  function registerCallback(receiver) {
    if (typeof receiver !== "function") throw new TypeError("receiver must be a function");
    const id = nextCallback++;
    callbacks.set(id, receiver);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function deliver(id, payload) {
    const receiver = callbacks.get(id);
    if (receiver) receiver(payload);
  }

  Object.defineProperty(window, "__CORVANE_HOST__", {
    value: Object.freeze({ serverBaseUrl: SERVER, invoke, registerCallback, unregisterCallback }),
  });
  Object.defineProperty(window, "__CORVANE_HOST_DELIVER__", { value: deliver });
  Object.defineProperty(window, BYTES_RECEIVER, { value: receiveBytes });
})();
)JS";

// Fills the first occurrence only, so a marker must stand in kScript exactly once. A marker that
// is not found leaves the text unchanged, which means its spelling here and in the script must
// change together.
void replace(std::string& text, const std::string& marker, const std::string& value) {
  const auto pos = text.find(marker);
  if (pos != std::string::npos) text.replace(pos, marker.size(), value);
}

}  // namespace

// Each value goes in as JSON text, which is also a JavaScript expression, so the markers stand in
// the script without quotes around them: the token abc gives const TOKEN = "abc"; with the quotes
// coming from dump_json.
std::string page_bridge_script(const std::string& server_url, const std::string& token) {
  std::string script = kScript;
  replace(script, "__SERVER__", bridge::dump_json(server_url));
  // The token stays in a constant inside the script's closure and is left out of the frozen object
  // the page gets, so page code can call invoke but has no property to read the token from.
  replace(script, "__TOKEN__", bridge::dump_json(token));
  replace(script, "__ENDPOINT__", bridge::dump_json(std::string(kInvokePath)));
  // The script tests for application/octet-stream first and for this type second, both by prefix.
  // This type must therefore not begin with the other one, or the id in the body would be returned
  // to the page as if it were the bytes.
  replace(script, "__PAGE_BYTES__", bridge::dump_json(platform::kPageBytesContentType));
  // Names the window property through which the host stores a buffer under an id. The buffer has
  // to arrive before the answer that names the id, because takeBytes throws when it finds none; it
  // also removes the entry, so one id serves one answer.
  replace(script, "__BYTES_RECEIVER__", bridge::dump_json(platform::kPageBytesReceiver));
  return script;
}

// The payload is spliced in as source text, so it must already be valid JSON: id 3 with
// {"index":0} ends in (3, {"index":0});. The guard in front makes the snippet do nothing in a page
// where the bridge script did not run, and deliver ignores an id that has been unregistered.
std::string channel_delivery_script(unsigned channel_id, const std::string& payload_json) {
  return "window.__CORVANE_HOST_DELIVER__ && window.__CORVANE_HOST_DELIVER__(" +
         std::to_string(channel_id) + ", " + payload_json + ");";
}

}  // namespace corvane::app
