// The viewer's model files, read off the page's thread: each file goes to a
// Worker (model_reader.js, with three.js's loaders), which hands back the
// triangles or the reason it cannot. The page stays responsive while a big
// file is parsed, and a file too big to hold is refused before it is read.

export const MAX_FILE_BYTES = 64 * 1024 * 1024;

// The reader's file name, which tools/build-web.sh gives a content hash.
// eslint-disable-next-line no-undef
const READER = typeof QVX_MODEL_READER === 'string' ? QVX_MODEL_READER : 'model_reader.js';

let worker = null;
let next = 0;
const waiting = new Map();

function readerWorker() {
  if (worker) return worker;
  worker = new Worker(new URL(READER, import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    waiting.get(data.id)?.(data);
    waiting.delete(data.id);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const done of waiting.values()) done({ error: 'the model reader stopped; choose the file again' });
    waiting.clear();
    worker.terminate();
    worker = null;
  };
  return worker;
}

const megabytes = (bytes) => `${(bytes / (1024 * 1024)).toFixed(1)} MB`;

// The bytes of a chosen or dropped file, or a reason not to read it.
export async function fileBytes(file) {
  if (file.size > MAX_FILE_BYTES) return { tooBig: file.size };
  return file.arrayBuffer();
}

// name: the file's name (its extension says the format); bytes: its
// content; up: the model's up axis, 'z' or 'y'. Resolves to
// { positions, normals, triangles } or { error }.
export function read(name, bytes, up) {
  if (bytes?.tooBig !== undefined)
    return Promise.resolve({ error: `the file is ${megabytes(bytes.tooBig)}; the viewer reads files up to ` +
      `${megabytes(MAX_FILE_BYTES)}` });
  if (bytes.byteLength > MAX_FILE_BYTES)
    return Promise.resolve({ error: `the file is ${megabytes(bytes.byteLength)}; the viewer reads files up to ` +
      `${megabytes(MAX_FILE_BYTES)}` });
  const id = ++next;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    readerWorker().postMessage({ id, name, bytes, up });
  });
}
