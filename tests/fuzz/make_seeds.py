#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the draw fuzz target into corpus/.

Each seed is a byte string in the order draw_fuzz.cpp reads it: the View, the
Camera, the Lights, the run of Polygons, the colour passes. The Camera looks
at the origin from (0, -50, 0); a "small" polygon lies in the plane y = 0 with
x and z in tenths of a scene unit, so these seeds put real pictures on the
screen for the fuzzer to start from.

    python3 tests/fuzz/make_seeds.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def word(value):
    return struct.pack('<H', value & 0xFFFF)


def coordinate(value):
    """A float the reader makes from selector 8: (int16 % 2000) * 0.5."""
    half_units = int(round(value * 2))
    assert -1999 <= half_units <= 1999
    return bytes([8]) + word(half_units)


def vector(x, y, z):
    return coordinate(x) + coordinate(y) + coordinate(z)


def channel(value):
    """A colour channel 0..1 in steps of 1/199."""
    return bytes([int(round(value * 199))])


def colour(r, g, b):
    return channel(r) + channel(g) + channel(b)


def view(width, height, with_stop=1):
    # Square-ish View: selector byte 0, then Below(255) words.
    return bytes([0]) + word(width - 1) + word(height - 1) + bytes([with_stop])


def tall_view(width, height, with_stop=1):
    # Tall View: selector byte 1, then Below(63) and Below(2047) words.
    return bytes([1]) + word(width - 1) + word(height - 1) + bytes([with_stop])


def camera(mode, edges_on=0, keep_image=0, viewport=None, raw_viewport=None):
    out = b''
    if raw_viewport is not None:
        # Four ignored bounds, then selector 2 and any 16-bit values.
        out += word(0) * 4 + bytes([2]) + b''.join(word(v) for v in raw_viewport)
    elif viewport is None:
        out += word(0) * 4 + bytes([1])  # the whole View
    else:
        out += b''.join(word(v) for v in viewport) + bytes([0])
    out += bytes([mode + 1, 0])  # mode byte, then "no 16-bit mode"
    out += bytes([0])            # keep eye, look-at, window and clipping limits
    out += bytes([edges_on, 0, keep_image, 0])  # edgesOn, wireBitmapOnly, keepImage, twoSided
    out += colour(1.0, 0.4, 0.4)  # surface
    out += colour(0.4, 0.0, 0.0)  # edges
    out += colour(0.0, 0.0, 0.0)  # background
    out += colour(0.3, 0.3, 0.3)  # ambient
    out += channel(0.5) + channel(0.6) + bytes([12])  # diffuse, specular, exponent
    return out


def point_light():
    out = bytes([1])  # one Light
    out += bytes([2])  # kind 2: point
    out += vector(40, -100, 30)  # position
    out += vector(0, 0, 0)       # target
    out += colour(1.0, 1.0, 1.0)
    out += bytes([0]) + channel(0.0) + bytes([0])  # spot exponent, cutoff, keep direction
    return out


def small_polygon(points, kind=5):
    """points: (x, z) in tenths of a unit, -128..127; normals face the eye."""
    out = bytes([len(points), 1])
    for x, z in points:
        out += struct.pack('<bb', x, z) + vector(0, -1, 0)
    out += vector(0, -1, 0)         # face normal
    out += bytes([kind + 1])        # kind byte: kind = byte % 8 - 1
    out += vector(0, -1, 0)         # world normal
    return out


def scene_polygon(points, kind=5):
    """points: scene coordinates (x, y, z), any of them may leave the view."""
    out = bytes([len(points), 0])
    for x, y, z in points:
        out += vector(x, y, z) + vector(0, -1, 0)
    out += vector(0, -1, 0) + bytes([kind + 1]) + vector(0, -1, 0)
    return out


def run(polygons, color_passes=True, extras=b''):
    return bytes([len(polygons) - 1]) + b''.join(polygons) + bytes([1 if color_passes else 0]) + extras


TRIANGLE = [(-60, -50), (70, -40), (0, 80)]
MODES = {1: 'wire-frame', 2: 'hidden-line', 3: 'non-shading', 4: 'flat', 5: 'gouraud', 6: 'phong'}


def seeds():
    out = {}
    for mode, name in MODES.items():
        out['seed-triangle-' + name] = (view(64, 64) + camera(mode, edges_on=1 if mode == 3 else 0) +
                                        point_light() + run([small_polygon(TRIANGLE)]))
    # Two triangles sharing an edge, faceted (kind 4), in flat mode.
    out['seed-shared-edge-flat'] = (view(64, 64) + camera(4) + point_light() +
                                    run([small_polygon([(-60, -60), (60, -60), (0, 60)], kind=4),
                                         small_polygon([(60, -60), (0, 60), (90, 60)], kind=4)]))
    # Clipped: a triangle far wider than the viewport, and one reaching behind the eye.
    out['seed-clipped-viewport'] = (view(64, 64) + camera(5, viewport=(8, 8, 56, 56)) + point_light() +
                                    run([small_polygon([(-127, -20), (127, -100), (20, 127)])]))
    out['seed-clipped-near-plane'] = (view(64, 64) + camera(6) + point_light() +
                                      run([scene_polygon([(-5, 0, -5), (5, 0, -5), (0, -80, 5)])]))
    # A 64-vertex concave star: every other point pulled in.
    star = []
    for i in range(64):
        angle = 2 * math.pi * i / 64
        radius = 120 if i % 2 == 0 else 35
        star.append((int(radius * math.cos(angle)), int(radius * math.sin(angle))))
    out['seed-concave-64'] = view(128, 128) + camera(5) + point_light() + run([small_polygon(star)])
    # The same star with Stop in the middle of its fill (top bit of the run byte).
    stopped = bytearray(out['seed-concave-64'])
    at = len(view(128, 128) + camera(5) + point_light())
    stopped[at] |= 0x80
    stopped[at + 1:at + 1] = word(700)
    out['seed-concave-64-stopped'] = bytes(stopped)
    # A View taller than the edge table's 1024 scanlines, a triangle over most of it.
    out['seed-tall-view-gouraud'] = (tall_view(64, 2000) + camera(5) + point_light() +
                                     run([small_polygon([(-100, -127), (100, -60), (0, 127)])]))
    # A viewport reaching far past the View on every side; then palette entries
    # set at indices outside 0..255, the viewport shown and blackened, an unlock.
    extras = bytes([7]) + word(300) + colour(1, 0, 0) + word(-5) + colour(0, 1, 0)
    out['seed-viewport-past-the-view'] = (view(64, 64) + camera(6, raw_viewport=(-40, -40, 200, 120)) +
                                          point_light() + run([small_polygon(TRIANGLE)], extras=extras))
    # The clipped triangle again, with the clipper's scratch allocation failing
    # (the bit below the top of the run byte, then which fallible call fails).
    prefix = view(64, 64) + camera(5, viewport=(8, 8, 56, 56)) + point_light()
    faulty = bytearray(out['seed-clipped-viewport'])
    faulty[len(prefix)] |= 0x40
    faulty[len(prefix) + 1:len(prefix) + 1] = bytes([0])
    out['seed-clipped-viewport-no-scratch'] = bytes(faulty)
    return out


def main():
    corpus = os.path.join(HERE, 'corpus')
    os.makedirs(corpus, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(corpus, name), 'wb') as file:
            file.write(data)


if __name__ == '__main__':
    main()
