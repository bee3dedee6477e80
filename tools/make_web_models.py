#!/usr/bin/env python3
"""Makes the model viewer's bundled models: a torus (OBJ, with normals), a
trefoil knot (binary STL) and a bumpy sphere (ASCII PLY, without normals),
all computed here from their formulas, so they are ours to ship. Writes them
and models.json (the page's list) into the folder given.

Usage: tools/make_web_models.py OUT_DIR
"""
import json
import math
import os
import struct
import sys


def torus(major=1.0, minor=0.38, around=36, across=18):
    """Vertices with normals, and triangles as index triples."""
    vertices, normals, faces = [], [], []
    for i in range(around):
        u = 2 * math.pi * i / around
        for j in range(across):
            v = 2 * math.pi * j / across
            normal = (math.cos(v) * math.cos(u), math.cos(v) * math.sin(u), math.sin(v))
            centre = (major * math.cos(u), major * math.sin(u), 0.0)
            vertices.append(tuple(c + minor * n for c, n in zip(centre, normal)))
            normals.append(normal)
    for i in range(around):
        for j in range(across):
            a = i * across + j
            b = ((i + 1) % around) * across + j
            c = ((i + 1) % around) * across + (j + 1) % across
            d = i * across + (j + 1) % across
            faces += [(a, b, c), (a, c, d)]
    return vertices, normals, faces


def write_obj(path, vertices, normals, faces):
    with open(path, 'w', encoding='ascii') as out:
        out.write('# torus, made by tools/make_web_models.py\no torus\n')
        for v in vertices:
            out.write('v %.5f %.5f %.5f\n' % v)
        for n in normals:
            out.write('vn %.5f %.5f %.5f\n' % n)
        for f in faces:
            out.write('f %d//%d %d//%d %d//%d\n' % (f[0] + 1, f[0] + 1, f[1] + 1, f[1] + 1, f[2] + 1, f[2] + 1))


def trefoil_knot(segments=120, sides=10, tube=0.32):
    """A tube around the trefoil curve, as a list of triangles."""
    def curve(t):
        return (math.sin(t) + 2 * math.sin(2 * t), math.cos(t) - 2 * math.cos(2 * t), -math.sin(3 * t))

    def sub(a, b):
        return tuple(x - y for x, y in zip(a, b))

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

    def unit(a):
        length = math.sqrt(sum(x * x for x in a))
        return tuple(x / length for x in a)

    rings = []
    for i in range(segments):
        t = 2 * math.pi * i / segments
        p = curve(t)
        tangent = unit(sub(curve(t + 1e-4), curve(t - 1e-4)))
        side = unit(cross(tangent, (0.0, 0.0, 1.0)))
        up = cross(side, tangent)
        ring = []
        for j in range(sides):
            a = 2 * math.pi * j / sides
            ring.append(tuple(p[k] + tube * (math.cos(a) * side[k] + math.sin(a) * up[k]) for k in range(3)))
        rings.append(ring)
    triangles = []
    for i in range(segments):
        for j in range(sides):
            a = rings[i][j]
            b = rings[(i + 1) % segments][j]
            c = rings[(i + 1) % segments][(j + 1) % sides]
            d = rings[i][(j + 1) % sides]
            triangles += [(a, b, c), (a, c, d)]
    return triangles


def write_binary_stl(path, triangles):
    with open(path, 'wb') as out:
        out.write(b'trefoil knot, made by tools/make_web_models.py'.ljust(80, b' '))
        out.write(struct.pack('<I', len(triangles)))
        for a, b, c in triangles:
            out.write(struct.pack('<3f', 0.0, 0.0, 0.0))  # readers compute the normal
            for corner in (a, b, c):
                out.write(struct.pack('<3f', *corner))
            out.write(struct.pack('<H', 0))


def bumpy_sphere(levels=3):
    """An icosahedron split `levels` times, pushed onto a rippled sphere."""
    t = (1 + math.sqrt(5)) / 2
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    vertices = [tuple(x / math.sqrt(1 + t * t) for x in v) for v in vertices]
    for _ in range(levels):
        middle = {}

        def midpoint(i, j):
            key = (min(i, j), max(i, j))
            if key not in middle:
                m = tuple((a + b) / 2 for a, b in zip(vertices[i], vertices[j]))
                length = math.sqrt(sum(x * x for x in m))
                vertices.append(tuple(x / length for x in m))
                middle[key] = len(vertices) - 1
            return middle[key]

        split = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            split += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = split
    rippled = []
    for x, y, z in vertices:
        r = 1.0 + 0.12 * math.sin(5 * math.atan2(y, x)) * math.cos(3 * math.asin(max(-1.0, min(1.0, z))))
        rippled.append((x * r, y * r, z * r))
    return rippled, faces


def write_ascii_ply(path, vertices, faces):
    with open(path, 'w', encoding='ascii') as out:
        out.write('ply\nformat ascii 1.0\ncomment bumpy sphere, made by tools/make_web_models.py\n')
        out.write('element vertex %d\nproperty float x\nproperty float y\nproperty float z\n' % len(vertices))
        out.write('element face %d\nproperty list uchar int vertex_indices\nend_header\n' % len(faces))
        for v in vertices:
            out.write('%.5f %.5f %.5f\n' % v)
        for f in faces:
            out.write('3 %d %d %d\n' % f)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_obj(os.path.join(folder, 'torus.obj'), *torus())
    write_binary_stl(os.path.join(folder, 'knot.stl'), trefoil_knot())
    write_ascii_ply(os.path.join(folder, 'sphere.ply'), *bumpy_sphere())
    listing = [
        {'title': 'torus (OBJ)', 'file': 'models/torus.obj'},
        {'title': 'trefoil knot (STL)', 'file': 'models/knot.stl'},
        {'title': 'bumpy sphere (PLY)', 'file': 'models/sphere.ply'},
    ]
    with open(os.path.join(folder, 'models.json'), 'w', encoding='ascii') as out:
        json.dump(listing, out, indent=1)
        out.write('\n')


if __name__ == '__main__':
    main()
