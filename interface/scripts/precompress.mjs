// Writes a Brotli (.br) and a gzip (.gz) twin beside every compressible file
// of the built interface, so the server sends compressed files without
// compressing at request time. Runs after `vite build`.
import { readdir, readFile, writeFile, stat } from "node:fs/promises";
import { join, extname } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, gzipSync, constants } from "node:zlib";

const dist = fileURLToPath(new URL("../dist", import.meta.url));
const compressible = new Set([
  ".html",
  ".js",
  ".mjs",
  ".css",
  ".json",
  ".map",
  ".svg",
  ".txt",
  ".webmanifest",
  ".xml",
]);
// Below this size a compressed twin gains nothing worth a file.
const minSize = 1024;

async function* files(dir) {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* files(path);
    else if (entry.isFile()) yield path;
  }
}

let written = 0;
for await (const path of files(dist)) {
  if (!compressible.has(extname(path))) continue;
  if ((await stat(path)).size < minSize) continue;
  const bytes = await readFile(path);
  const br = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  const gz = gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION });
  if (br.length < bytes.length) {
    await writeFile(`${path}.br`, br);
    written++;
  }
  if (gz.length < bytes.length) {
    await writeFile(`${path}.gz`, gz);
    written++;
  }
}
console.log(`precompress: ${written} compressed files written in dist/`);
