// Model files for the viewer, read with three.js's loaders: OBJ, STL and
// PLY. Whatever the file holds becomes one list of triangles, three
// corners each, with a smooth normal at every corner (averaged over the
// triangles that share a position) where the file gives none.
import { BufferGeometry, Float32BufferAttribute } from 'three';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { PLYLoader } from 'three/addons/loaders/PLYLoader.js';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { mergeVertices } from 'three/addons/utils/BufferGeometryUtils.js';

const MAX_TRIANGLES = 200000;

function geometriesOf(name, bytes) {
  const extension = name.toLowerCase().split('.').pop();
  if (extension === 'stl') {
    const geometry = new STLLoader().parse(bytes);
    geometry.deleteAttribute('normal');  // STL's are one per face: smooth ones look better
    return [geometry];
  }
  if (extension === 'ply') return [new PLYLoader().parse(bytes)];
  if (extension === 'obj') {
    const group = new OBJLoader().parse(new TextDecoder().decode(bytes));
    group.updateMatrixWorld(true);
    const found = [];
    group.traverse((object) => {
      if (object.isMesh) found.push(object.geometry.applyMatrix4(object.matrixWorld));
    });
    return found;
  }
  throw new Error('not an OBJ, STL or PLY file');
}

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

export function meshFromFile(name, bytes) {
  const parts = geometriesOf(name, bytes).filter((g) => g.getAttribute('position')).map(triangles);
  let count = 0;
  for (const part of parts) count += Math.floor(part.getAttribute('position').count / 3) * 3;
  if (count < 3) throw new Error('no triangles in the file');
  if (count / 3 > MAX_TRIANGLES) throw new Error(`more than ${MAX_TRIANGLES} triangles`);
  const positions = new Float32Array(count * 3);
  const normals = new Float32Array(count * 3);
  let at = 0;
  for (const part of parts) {
    const corners = Math.floor(part.getAttribute('position').count / 3) * 3;
    positions.set(part.getAttribute('position').array.subarray(0, corners * 3), at);
    normals.set(part.getAttribute('normal').array.subarray(0, corners * 3), at);
    at += corners * 3;
  }
  for (const value of positions) if (!Number.isFinite(value)) throw new Error('a position is not a number');
  // A degenerate triangle can leave a normal undefined: it is then lit by
  // the ambient light alone.
  for (let i = 0; i < normals.length; ++i) if (!Number.isFinite(normals[i])) normals[i] = 0;
  return { positions, normals };
}
