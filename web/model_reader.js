// The model viewer's file reader, run in a Worker (models.js starts it):
// OBJ, STL and PLY through three.js's loaders. Whatever the file holds
// becomes one list of triangles, three corners each, with a smooth normal
// at every corner (averaged over the triangles that share a position) where
// the file gives none. The triangles are counted before they are gathered,
// and every failure is told in the viewer's own words.
import { BufferGeometry } from 'three';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { PLYLoader } from 'three/addons/loaders/PLYLoader.js';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { mergeVertices } from 'three/addons/utils/BufferGeometryUtils.js';

// The viewer draws the whole model again at every turn of a drag; a
// picture of this many takes some 65 ms in the page, and more would no
// longer keep up with the hand.
export const MAX_TRIANGLES = 200000;

class Refusal extends Error {}

const FORMATS = { obj: 'OBJ', stl: 'STL', ply: 'PLY' };

// A PLY file's header, to tell a file of points from one of faces before
// the loader reads it (the loader takes a file without faces for a broken one).
function plyFaceCount(bytes) {
  const head = new TextDecoder().decode(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 4096)));
  const end = head.indexOf('end_header');
  if (!head.startsWith('ply') || end < 0) throw new Refusal('it is not a PLY file (no "ply ... end_header" header)');
  const face = /^element\s+face\s+(\d+)/m.exec(head.slice(0, end));
  return face ? Number(face[1]) : 0;
}

function geometriesOf(extension, bytes) {
  if (extension === 'stl') {
    const geometry = new STLLoader().parse(bytes);
    geometry.deleteAttribute('normal');  // STL's are one per face: smooth ones look better
    return [geometry];
  }
  if (extension === 'ply') {
    const faces = plyFaceCount(bytes);
    if (faces === 0) throw new Refusal('it holds points only, no faces: the viewer draws triangles');
    if (faces > 2 * MAX_TRIANGLES) throw new Refusal(`it has ${faces} faces; the viewer takes at most ${MAX_TRIANGLES} triangles`);
    return [new PLYLoader().parse(bytes)];
  }
  const group = new OBJLoader().parse(new TextDecoder().decode(bytes));
  group.updateMatrixWorld(true);
  const found = [];
  group.traverse((object) => {
    if (object.isMesh) found.push(object.geometry.applyMatrix4(object.matrixWorld));
  });
  return found;
}

const triangleCount = (geometry) =>
  Math.floor((geometry.index ? geometry.index.count : geometry.getAttribute('position').count) / 3);

function triangles(geometry) {
  let plain = new BufferGeometry();
  plain.setAttribute('position', geometry.getAttribute('position'));
  if (geometry.index) plain.setIndex(geometry.index);
  const normal = geometry.getAttribute('normal');
  if (normal) {
    plain.setAttribute('normal', normal);
  } else {
    plain = mergeVertices(plain);
    plain.computeVertexNormals();
  }
  return plain.index ? plain.toNonIndexed() : plain;
}

// Y up: turned a quarter about x so that +y becomes +z, the viewer's up.
function turnYUp(values) {
  for (let i = 0; i < values.length; i += 3) {
    const y = values[i + 1];
    values[i + 1] = -values[i + 2];
    values[i + 2] = y;
  }
}

export function meshFromFile(name, bytes, up) {
  const extension = name.toLowerCase().split('.').pop();
  if (!FORMATS[extension]) throw new Refusal('the viewer reads OBJ, STL and PLY files (by their extension)');
  const found = geometriesOf(extension, bytes).filter((g) => g.getAttribute('position'));
  const count = found.reduce((sum, g) => sum + triangleCount(g), 0);
  if (count < 1) throw new Refusal('there are no triangles in the file');
  if (count > MAX_TRIANGLES) throw new Refusal(`it has ${count} triangles; the viewer takes at most ${MAX_TRIANGLES}`);
  const parts = found.map(triangles);
  const corners = count * 3;
  const positions = new Float32Array(corners * 3);
  const normals = new Float32Array(corners * 3);
  let at = 0;
  for (const part of parts) {
    const taken = Math.floor(part.getAttribute('position').count / 3) * 3;
    positions.set(part.getAttribute('position').array.subarray(0, taken * 3), at);
    normals.set(part.getAttribute('normal').array.subarray(0, taken * 3), at);
    at += taken * 3;
  }
  for (const value of positions) if (!Number.isFinite(value)) throw new Refusal('a position in the file is not a number');
  // A degenerate triangle can leave a normal undefined: it is then lit by
  // the ambient light alone.
  for (let i = 0; i < normals.length; ++i) if (!Number.isFinite(normals[i])) normals[i] = 0;
  if (up === 'y') {
    turnYUp(positions);
    turnYUp(normals);
  }
  return { positions, normals, triangles: count };
}

// What went wrong, in the viewer's words: the loaders' own messages are
// for their developers ("Offset is outside the bounds of the DataView").
export function reasonOf(error, name) {
  if (error instanceof Refusal) return error.message;
  const format = FORMATS[name.toLowerCase().split('.').pop()] ?? 'model';
  if (error instanceof RangeError)
    return `the ${format} file is cut short or damaged: it announces more data than it holds`;
  return `the ${format} file could not be read: it is damaged or not an ${format} file`;
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = ({ data: { id, name, bytes, up } }) => {
    try {
      const mesh = meshFromFile(name, bytes, up);
      self.postMessage({ id, ...mesh }, [mesh.positions.buffer, mesh.normals.buffer]);
    } catch (error) {
      self.postMessage({ id, error: reasonOf(error, name) });
    }
  };
}
