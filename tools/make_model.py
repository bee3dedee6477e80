#!/usr/bin/env python3
"""Writes the built-in triangle model of the demo programs.

The model is a jug: a body of revolution about the vertical axis through
(428972, -692623), ten segments of 36 degrees around, scene z up.

  rows 0..39    the neck, two bands of quads (the part drawn in the pass colours)
  rows 40..188  the rest of the jug (drawn white): a flat base, six bands of
                body from the foot to the shoulder, and the lip band with a
                pouring spout

Every row is one triangle: for vertex 1, 2, 3 the position x, y, z and the
normal x, y, z. Positions are whole scene units. The neck's normals point out
of the jug; the other part's normals are stored pointing in (the demos negate
them). Normals are unit to six decimals, except at the two rim vertices beside
the spout, which keep the sum of the four face normals around the spout corner
without being made unit (the renderer makes every normal unit before lighting).

Rows 0 and 40 are fixed: they are written digit for digit as given below, and
the vertices they share with other rows take their positions and normals.

Usage: make_model.py [--check] [--out-dir DIR]
  writes DIR/model_table.cpp (default: apps/builtin_model next to this script's tree)
  and runs the self-check; --check only checks the committed table.
"""

import argparse
import math
import os
import re
import sys

AXIS_X = 428972
AXIS_Y = -692623
SEGMENTS = 10
STEP_DEG = 360.0 / SEGMENTS

# Bounds every position must lie in.
X_RANGE = (378457, 479487)
Y_RANGE = (-740666, -644580)
Z_RANGE = (-455824, -138826)

# The two fixed rows, as text so that their digits are kept exactly.
ROW_0 = ("453601, -710103, -251619, 0.804454, -0.584397, 0.106459, "
         "438730, -720907, -219737, 0.308486, -0.946732, -0.092385, "
         "438730, -720907, -251619, 0.302602, -0.939328, 0.161538")
ROW_40 = ("469840, -662932, -336580, -0.809010, -0.587687, 0.011229, "
          "478363, -692623, -309491, -0.991055, 0.000000, -0.133451, "
          "468930, -663593, -309491, -0.794405, -0.580134, -0.179901")

# Profile of the jug: (name, z, radius), bottom to top. The base ring is the
# foot's edge; N0..N2 belong to the neck.
PROFILE = [
    ("B0", -455824, 31000),  # the foot's edge
    ("B1", -446000, 27500),  # the foot's waist
    ("B2", -395000, 47000),
    ("B3", -336580, 50515),  # the belly, widest ring
    ("B4", -309491, 49391),
    ("B5", -280000, 41000),
    ("N0", -251619, 30000),
    ("N1", -219737, 30000),
    ("N2", -187855, 33500),
    ("R", -150000, 40000),   # the rim
]
SPOUT_SEGMENT = 0            # the spout sits between rim vertices 0 and 1
SPOUT_RADIUS = 53000
SPOUT_Z = -138826


def parse_row(text):
    values = [float(v) for v in text.split(",")]
    assert len(values) == 18
    return values


def ring_index(name):
    return [p[0] for p in PROFILE].index(name)


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])


def unit(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n)


class Model:
    def __init__(self):
        self.positions = {}  # (ring, segment) -> (x, y, z), whole units
        self.normals = {}    # (ring, segment) -> outward normal
        self.build_rings()
        self.apply_fixed_rows()

    def build_rings(self):
        for i, (name, z, radius) in enumerate(PROFILE):
            below = PROFILE[max(i - 1, 0)]
            above = PROFILE[min(i + 1, len(PROFILE) - 1)]
            # The profile's outward normal by central differences: the
            # tangent (dr, dz) turned a quarter outwards.
            dr = above[2] - below[2]
            dz = above[1] - below[1]
            for s in range(SEGMENTS):
                angle = math.radians(s * STEP_DEG)
                c, sn = math.cos(angle), math.sin(angle)
                self.positions[(name, s)] = (round(AXIS_X + radius * c), round(AXIS_Y + radius * sn), z)
                self.normals[(name, s)] = unit((dz * c, dz * sn, -dr))

    def apply_fixed_rows(self):
        # Row 0: neck band N0-N1, the second triangle of segment 8.
        # Row 40: body band B3-B4, the first triangle of segment 0.
        for text, keys, stored_inward in ((ROW_0, [("N0", 9), ("N1", 8), ("N0", 8)], False),
                                          (ROW_40, [("B3", 1), ("B4", 0), ("B4", 1)], True)):
            values = parse_row(text)
            for v, key in enumerate(keys):
                p = values[v * 6:v * 6 + 3]
                n = values[v * 6 + 3:v * 6 + 6]
                self.positions[key] = (int(p[0]), int(p[1]), int(p[2]))
                self.normals[key] = tuple(-c for c in n) if stored_inward else tuple(n)

    def p(self, key):
        return self.positions[key]

    def n(self, key):
        return self.normals[key]


def band_triangles(lower, upper, segments, mirrored=()):
    """The two triangles of each quad of a band, in segment order. The quad's
    diagonal runs from the lower ring's next vertex to the upper ring's
    vertex, or for the segments in `mirrored` from the lower ring's vertex to
    the upper ring's next. The vertex order within a triangle follows the two
    fixed rows (row 40 is a first triangle, row 0 a second one)."""
    out = []
    for s in segments:
        t = (s + 1) % SEGMENTS
        if s in mirrored:
            first = ((lower, s), (upper, s), (upper, t))
            second = ((lower, s), (upper, t), (lower, t))
        else:
            first = ((lower, t), (upper, s), (upper, t))
            second = ((lower, t), (upper, s), (lower, s))
        out.append((s, first, second))
    return out


def format_number(value, decimals):
    text = f"{value:.{decimals}f}"
    if text.startswith("-") and float(text) == 0.0:
        text = text[1:]
    return text


def row_from_vertices(model, vertices, inward):
    """vertices: three (ring, segment) keys, or explicit (position, normal)
    pairs; normals are given pointing out and stored pointing in if asked."""
    values = []
    for key in vertices:
        if isinstance(key[0], str):
            position = model.p(key)
            normal = model.n(key)
        else:
            position, normal = key
        if inward:
            normal = scale(normal, -1.0)
        values.extend(float(c) for c in position)
        values.extend(float(format_number(c, 6)) for c in normal)
    return values


def build_rows():
    model = Model()
    rows = []

    # --- Rows 0..39: the neck. Segments start at 8 so that row 0 comes first.
    order = [(8 + i) % SEGMENTS for i in range(SEGMENTS)]
    for lower, upper in (("N0", "N1"), ("N1", "N2")):
        for s, first, second in band_triangles(lower, upper, order):
            rows.append(row_from_vertices(model, second, inward=False))
            rows.append(row_from_vertices(model, first, inward=False))
    rows[0] = parse_row(ROW_0)

    # --- Rows 40..188: the rest, normals stored inward.
    body = []
    # The belly upwards first, so that row 40 is the first of them.
    for lower, upper in (("B3", "B4"), ("B4", "B5"), ("B5", "N0"), ("B2", "B3"), ("B1", "B2"), ("B0", "B1")):
        for s, first, second in band_triangles(lower, upper, range(SEGMENTS)):
            body.append(row_from_vertices(model, first, inward=True))
            body.append(row_from_vertices(model, second, inward=True))
    body[0] = parse_row(ROW_40)

    # The base: the foot ring's ten vertices closed by a zig-zag strip of
    # eight triangles, all facing down.
    down = (0.0, 0.0, -1.0)
    ring = [("B0", s) for s in range(SEGMENTS)]
    strip = [(0, 1, 9), (1, 2, 9), (2, 8, 9), (2, 3, 8), (3, 7, 8), (3, 4, 7), (4, 6, 7), (4, 5, 6)]
    strip = [tuple(ring[i] for i in tri) for tri in strip]
    for tri in strip:
        body.append(row_from_vertices(model, [(model.p(k), down) for k in tri], inward=True))

    # The lip band N2-R with the spout: an extra rim vertex S between rim
    # vertices 0 and 1, raised and pushed out, joined to the neck's top ring
    # by three triangles in place of that segment's quad.
    spout_angle = math.radians((SPOUT_SEGMENT + 0.5) * STEP_DEG)
    spout = (round(AXIS_X + SPOUT_RADIUS * math.cos(spout_angle)),
             round(AXIS_Y + SPOUT_RADIUS * math.sin(spout_angle)), SPOUT_Z)
    k, k1 = SPOUT_SEGMENT, SPOUT_SEGMENT + 1
    lip_faces = []  # (segment, three vertices), each a (ring, segment) key or "S"
    # The quads after the spout (up to the opposite side) take the mirrored
    # diagonal, so that the lip is symmetric about the spout.
    after_spout = range(SPOUT_SEGMENT + 1, SPOUT_SEGMENT + SEGMENTS // 2)
    for s, first, second in band_triangles("N2", "R", range(SEGMENTS), mirrored=after_spout):
        if s == SPOUT_SEGMENT:
            lip_faces.append((s, (("N2", k), ("R", k), "S")))
            lip_faces.append((s, (("N2", k1), ("N2", k), "S")))
            lip_faces.append((s, (("N2", k1), "S", ("R", k1))))
        else:
            lip_faces.append((s, first))
            lip_faces.append((s, second))

    def position(key):
        return spout if key == "S" else model.p(key)

    def face_normal(vertices):
        a, b, c = (position(v) for v in vertices)
        # The rows' winding carries no meaning (nothing is culled); turn the
        # face normal away from the axis.
        normal = unit(cross(sub(b, a), sub(c, a)))
        centre = scale(add(add(a, b), c), 1.0 / 3.0)
        if normal[0] * (centre[0] - AXIS_X) + normal[1] * (centre[1] - AXIS_Y) < 0:
            normal = scale(normal, -1.0)
        return normal

    spout_faces = [face_normal(v) for s, v in lip_faces if s == SPOUT_SEGMENT]
    spout_normal = unit(add(add(spout_faces[0], spout_faces[1]), spout_faces[2]))

    # The rim vertices either side of the spout: the sum of the four faces
    # around each corner (its neighbouring quad and the spout's two faces
    # nearest to it), left as it is.
    def corner_sum(neighbour_segment, spout_face_indices):
        faces = [face_normal(v) for s, v in lip_faces if s == neighbour_segment]
        faces += [spout_faces[i] for i in spout_face_indices]
        total = (0.0, 0.0, 0.0)
        for f in faces:
            total = add(total, f)
        return total

    long_normals = {("R", k): corner_sum((k - 1) % SEGMENTS, (0, 1)),
                    ("R", k1): corner_sum(k1, (1, 2))}

    for s, vertices in lip_faces:
        keyed = []
        for v in vertices:
            if v == "S":
                keyed.append((spout, spout_normal))
            elif v in long_normals:
                keyed.append((model.p(v), long_normals[v]))
            else:
                keyed.append(v)
        body.append(row_from_vertices(model, keyed, inward=True))

    rows.extend(body)
    return rows


# ---------------------------------------------------------------------------
# Checks that need no renderer.

def check_rows(rows):
    errors = []
    if len(rows) != 189:
        errors.append(f"{len(rows)} rows, expected 189")
    if rows[0] != parse_row(ROW_0):
        errors.append("row 0 differs from the fixed row")
    if len(rows) > 40 and rows[40] != parse_row(ROW_40):
        errors.append("row 40 differs from the fixed row")
    long_count = 0
    longest = 0.0
    for r, row in enumerate(rows):
        if len(row) != 18:
            errors.append(f"row {r}: {len(row)} values")
            continue
        for v in range(3):
            x, y, z = row[v * 6:v * 6 + 3]
            n = row[v * 6 + 3:v * 6 + 6]
            for value, (lo, hi), axis in ((x, X_RANGE, "x"), (y, Y_RANGE, "y"), (z, Z_RANGE, "z")):
                if value != int(value):
                    errors.append(f"row {r} vertex {v}: {axis} {value} is not whole")
                if not lo <= value <= hi:
                    errors.append(f"row {r} vertex {v}: {axis} {value} outside {lo}..{hi}")
            size = length(n)
            if abs(size - 1.0) > 2e-6:
                if r >= 40 and 1.0 < size <= 3.82:
                    long_count += 1
                    longest = max(longest, size)
                else:
                    errors.append(f"row {r} vertex {v}: normal length {size:.6f}")
    if long_count != 4:
        errors.append(f"{long_count} long normals, expected 4")
    return errors, longest


def check_facing(rows):
    """Part one's normals point away from the axis, part two's towards it
    (stored inward), except the base's, which point up into the jug."""
    errors = []
    for r, row in enumerate(rows):
        for v in range(3):
            x, y, z = row[v * 6:v * 6 + 3]
            n = row[v * 6 + 3:v * 6 + 6]
            radial = n[0] * (x - AXIS_X) + n[1] * (y - AXIS_Y)
            if z == Z_RANGE[0] and n[2] != 0.0 and abs(n[0]) < 1e-9 and abs(n[1]) < 1e-9:
                continue  # the base
            outward = radial > 0
            if outward != (r < 40):
                errors.append(f"row {r} vertex {v}: normal faces {'out' if outward else 'in'}")
    return errors


# A rough projection through the demos' camera, as the renderer does it:
# eye, look-at, a 10 x 10 window at view distance 15 on a 256 x 256 viewport,
# twist 180 degrees.
EYE = (-4000.0, 7883.0, -350898.0)
LOOK_AT = (432612.0, -694263.0, -300000.0)
OFFSETS = (-120000, 0, 120000)


def project(point, size=256, window=10.0, distance=15.0):
    d = unit(sub(LOOK_AT, EYE))
    horizontal = math.sqrt(1.0 - d[2] * d[2])
    u = (d[1] / horizontal, -d[0] / horizontal, 0.0)
    v = (-d[0] * d[2] / horizontal, -d[1] * d[2] / horizontal, horizontal)
    q = sub(point, EYE)
    x = -(q[0] * u[0] + q[1] * u[1] + q[2] * u[2])  # twist 180 turns x and y over
    y = -(q[0] * v[0] + q[1] * v[1] + q[2] * v[2])
    z = q[0] * d[0] + q[1] * d[1] + q[2] * d[2]
    k = z / distance
    scale_px = size / window
    return int(x / k * scale_px) + size // 2, int(y / k * scale_px) + size // 2, z - distance


def check_projection(rows, size=256):
    errors = []
    boxes = []
    for offset in OFFSETS:
        xs, ys = [], []
        for row in rows:
            for v in range(3):
                sx, sy, _ = project((row[v * 6] + offset, row[v * 6 + 1], row[v * 6 + 2]), size)
                xs.append(sx)
                ys.append(sy)
        boxes.append((min(xs), min(ys), max(xs), max(ys)))
        if min(xs) < 0 or min(ys) < 0 or max(xs) >= size or max(ys) >= size:
            errors.append(f"offset {offset}: screen box {boxes[-1]} leaves the {size} x {size} view")
    return errors, boxes


# ---------------------------------------------------------------------------
# Output.

def format_row(row):
    parts = []
    for v in range(3):
        pos = row[v * 6:v * 6 + 3]
        nor = row[v * 6 + 3:v * 6 + 6]
        parts.append(", ".join(f"{int(c)}.0f" for c in pos))
        parts.append(", ".join(format_number(c, 6) + "f" for c in nor))
    return "{" + ", ".join(parts) + "}"


def write_table(rows, path):
    lines = [
        "// Generated by tools/make_model.py; edit the generator, not this file.",
        "// The demos' jug: rows 0..39 the neck (normals outward), rows 40..188 the",
        "// rest (normals stored inward). Per vertex: position x, y, z, normal x, y, z.",
        '#include "apps/builtin_model/model.h"',
        "",
        "namespace qvx {",
        "",
        "// clang-format off",
        "const float kModelTable[kModelRows][kModelRowFloats] = {",
    ]
    for r, row in enumerate(rows):
        lines.append(f"    {format_row(row)},  // {r}")
    lines += ["};", "// clang-format on", "", "}  // namespace qvx", ""]
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write("\n".join(lines))
    os.replace(temporary, path)


def read_table(path):
    with open(path) as f:
        text = f.read()
    rows = []
    for line in text.splitlines():
        match = re.match(r"\s*\{(.*)\},\s*//\s*\d+\s*$", line)
        if match:
            rows.append([float(v.strip().rstrip("f")) for v in match.group(1).split(",")])
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="only check the committed table")
    parser.add_argument("--out-dir", default=os.path.join(here, "..", "apps", "builtin_model"))
    args = parser.parse_args()
    path = os.path.join(args.out_dir, "model_table.cpp")

    if args.check:
        rows = read_table(path)
        generated = build_rows()
        if rows != generated:
            print(f"{path}: differs from what the generator makes", file=sys.stderr)
            return 1
    else:
        rows = build_rows()

    errors, longest = check_rows(rows)
    errors += check_facing(rows)
    projection_errors, boxes = check_projection(rows)
    errors += projection_errors
    for e in errors:
        print(f"make_model: {e}", file=sys.stderr)
    if errors:
        return 1
    if not args.check:
        write_table(rows, path)
    print(f"make_model: {len(rows)} rows, longest normal {longest:.6f}, screen boxes {boxes}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
