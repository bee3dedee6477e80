// A static file server for the built page, on the loopback address only.
// Usage: node tools/serve-web.mjs DIR [PORT]   (PORT 0: any free port)
// Prints "serving DIR at http://127.0.0.1:PORT/" once it listens.
//
// Only files whose real path (symlinks resolved) lies inside DIR are served.
// Every answer carries validators (ETag, Last-Modified) and a conditional
// request that matches gets 304; names with a content hash (name-0123456789.ext,
// as tools/build-web.sh makes them) may be kept for good, the rest is checked
// again each time. Text and the module are compressed for clients that
// accept gzip or brotli. A file that goes away mid-answer (the page being
// rebuilt) ends that answer, never the server.
import { createReadStream } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { brotliCompress, constants, gzip } from 'node:zlib';
import { promisify } from 'node:util';

const COMPRESS = {
  br: (bytes) => promisify(brotliCompress)(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 9 } }),
  gzip: (bytes) => promisify(gzip)(bytes, { level: 9 }),
};
// Compressed answers, by file, validator and encoding: each is made once.
const compressed = new Map();
async function compressedBody(file, tag, encoding, handle) {
  const key = `${encoding} ${tag} ${file}`;
  if (!compressed.has(key)) {
    if (compressed.size > 256) compressed.clear();
    compressed.set(key, handle.readFile().then(COMPRESS[encoding]));
  }
  try {
    return await compressed.get(key);
  } catch (error) {
    compressed.delete(key);
    throw error;
  }
}

const root = await realpath(resolve(process.argv[2] || '.'));
const port = Number(process.argv[3] ?? 8080);
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript',
  '.css': 'text/css', '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.obj': 'text/plain', '.stl': 'application/octet-stream',
  '.ply': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8',
};
const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.json', '.wasm', '.svg', '.obj', '.stl', '.ply', '.txt']);
const HASHED = /-[0-9a-f]{10}\.[a-z]+$/;

function answer(response, status, text) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(text ? `${text}\n` : undefined);
}

// The real path of the file the request names, or a status to answer with.
async function fileFor(request) {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    return 400;
  }
  if (path.includes('\0')) return 400;
  if (path.endsWith('/')) path += 'index.html';
  const named = resolve(join(root, path));
  if (named !== root && !named.startsWith(root + sep)) return 403;
  let real;
  try {
    real = await realpath(named);
  } catch {
    return 404;
  }
  // A symlink inside the folder may point anywhere: what counts is where it leads.
  if (!real.startsWith(root + sep)) return 403;
  return real;
}

function encodingFor(request, extension) {
  if (!COMPRESSIBLE.has(extension)) return null;
  const accepted = String(request.headers['accept-encoding'] || '');
  if (/\bbr\b/.test(accepted)) return 'br';
  if (/\bgzip\b/.test(accepted)) return 'gzip';
  return null;
}

const server = createServer(async (request, response) => {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    answer(response, 405, 'method not allowed');
    return;
  }
  const file = await fileFor(request);
  if (typeof file === 'number') {
    answer(response, file, file === 404 ? 'not found' : file === 403 ? 'forbidden' : 'bad request');
    return;
  }
  let handle;
  try {
    // Opened once, then read through the same descriptor: what is checked is what is sent.
    handle = await open(file, 'r');
    const info = await handle.stat();
    if (!info.isFile()) {
      answer(response, 404, 'not found');
      return;
    }
    const extension = extname(file).toLowerCase();
    const tag = `"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`;
    const headers = {
      'Content-Type': TYPES[extension] || 'application/octet-stream',
      'ETag': tag,
      'Last-Modified': info.mtime.toUTCString(),
      'Cache-Control': HASHED.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
      'Vary': 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    const since = Date.parse(request.headers['if-modified-since'] ?? '');
    const unchanged = request.headers['if-none-match'] !== undefined
      ? request.headers['if-none-match'].split(',').map((t) => t.trim()).includes(tag)
      : Number.isFinite(since) && Math.floor(info.mtimeMs / 1000) <= Math.floor(since / 1000);
    if (unchanged) {
      response.writeHead(304, headers).end();
      return;
    }
    const encoding = encodingFor(request, extension);
    let body = null;
    if (encoding && request.method === 'GET') {
      body = await compressedBody(file, tag, encoding, handle);
      headers['Content-Encoding'] = encoding;
      headers['Content-Length'] = body.length;
    } else {
      headers['Content-Length'] = info.size;
    }
    response.writeHead(200, headers);
    if (request.method === 'HEAD') response.end();
    else if (body) response.end(body);
    else await pipeline(createReadStream(null, { fd: handle, autoClose: false, start: 0 }), response);
  } catch (error) {
    if (error?.code === 'ENOENT' || error?.code === 'EISDIR') answer(response, 404, 'not found');
    else if (error?.code === 'EACCES') answer(response, 403, 'forbidden');
    else if (error?.code !== 'ERR_STREAM_PREMATURE_CLOSE') answer(response, 500, 'cannot read the file');
  } finally {
    await handle?.close().catch(() => {});
  }
});
server.on('clientError', (error, socket) => socket.destroy());

server.listen(port, '127.0.0.1', () => {
  console.log(`serving ${root} at http://127.0.0.1:${server.address().port}/`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
