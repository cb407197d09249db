// Upload progress for the interface's request function. A request whose init carries
// `onUploadProgress` reports the bytes of its body as they leave: in a browser through
// XMLHttpRequest (fetch cannot watch an upload); inside the desktop host hostFetch reports each
// piece of a streamed body as the host sends it on.
export type ProgressCallback = (sent: number, total: number) => void;
type FetchLike = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;
type ProgressInit = RequestInit & { onUploadProgress?: ProgressCallback };

function bodySize(body: BodyInit | null | undefined): number {
  if (body instanceof Blob) return body.size;
  if (body instanceof ArrayBuffer) return body.byteLength;
  if (ArrayBuffer.isView(body)) return body.byteLength;
  return 0;
}

function split(init: ProgressInit | undefined): [RequestInit | undefined, ProgressCallback?] {
  if (!init || init.onUploadProgress === undefined) return [init];
  const { onUploadProgress, ...rest } = init;
  return [rest, onUploadProgress];
}

/** The browser's fetch, with XMLHttpRequest for uploads that want their progress. */
export function browserFetchWithProgress(inner: FetchLike): FetchLike {
  return (input, init) => {
    const [rest, progress] = split(init as ProgressInit | undefined);
    if (!progress || typeof XMLHttpRequest === "undefined") return inner(input, rest);
    return xhrFetch(String(input instanceof Request ? input.url : input), rest ?? {}, progress);
  };
}

function xhrFetch(url: string, init: RequestInit, progress: ProgressCallback): Promise<Response> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(init.method ?? "GET", url);
    xhr.responseType = "blob";
    new Headers(init.headers).forEach((value, name) => xhr.setRequestHeader(name, value));
    const total = bodySize(init.body);
    progress(0, total);
    xhr.upload.onprogress = (event) =>
      progress(event.loaded, event.lengthComputable ? event.total : total);
    xhr.onload = () => {
      const headers = new Headers();
      for (const line of xhr
        .getAllResponseHeaders()
        .trim()
        .split(/[\r\n]+/)) {
        const at = line.indexOf(":");
        if (at > 0) headers.append(line.slice(0, at).trim(), line.slice(at + 1).trim());
      }
      progress(total, total);
      const noBody = [101, 103, 204, 205, 304].includes(xhr.status);
      resolve(
        new Response(noBody ? null : (xhr.response as Blob), {
          status: xhr.status,
          statusText: xhr.statusText,
          headers,
        }),
      );
    };
    xhr.onerror = () => reject(new TypeError("network error"));
    xhr.onabort = () => reject(new DOMException("The upload was cancelled.", "AbortError"));
    const signal = init.signal;
    if (signal) {
      if (signal.aborted) {
        reject(new DOMException("The upload was cancelled.", "AbortError"));
        return;
      }
      signal.addEventListener("abort", () => xhr.abort(), { once: true });
    }
    xhr.send((init.body ?? null) as XMLHttpRequestBodyInit | null);
  });
}
