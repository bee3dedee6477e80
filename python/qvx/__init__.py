"""qvx: models to pictures with an exact CPU renderer, no GPU, display or X server.

    >>> import qvx
    >>> model = qvx.load("duck.glb")
    >>> picture = qvx.render(model, mode="phong", size=(512, 512), view="iso")
    >>> picture.shown.shape           # what the View shows after the colour passes
    (512, 512, 3)
    >>> picture.save("duck.png")      # byte for byte what qvx-render -o writes

Options are qvx-render's, as keyword arguments: ``look_at=(0, 0, 0)`` is
``--look-at 0,0,0``, ``two_sided=True`` is ``--two-sided``, ``size=(640, 480)``
is ``--size 640x480``. They are read by qvx-render's own parser, so their
names, limits and reasons are the same, and so are the pictures.

A model may also be given as numpy arrays, ``(vertices, faces)``, or as any
object with ``vertices`` and ``faces`` (a trimesh mesh): see ``from_arrays``.
The GIL is released while a model loads and while a picture is drawn, so
several threads may render at once.
"""

from __future__ import annotations

import math
import numbers
import os
import tempfile

from . import _qvx

__all__ = ["ModelError", "Model", "Picture", "load", "render", "from_arrays", "MODES"]

ModelError = _qvx.ModelError
Model = _qvx.Model

MODES = ("wire", "hidden-line", "non-shading", "flat", "gouraud", "phong")

# Options of load(): the rest are render()'s.
_LOAD_OPTIONS = ("up", "crease", "textures", "isolated")


def _number(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: a number is needed, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name}: {value} is not a finite number")
    return repr(value) if value != int(value) or abs(value) >= 1e15 else str(int(value))


def _triple(value, name):
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: three numbers are needed") from None
    if len(items) != 3:
        raise ValueError(f"{name}: three numbers are needed, not {len(items)}")
    return ",".join(_number(item, name) for item in items)


def _size(value):
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return f"{int(value)}x{int(value)}"
    try:
        width, height = value
    except (TypeError, ValueError):
        raise TypeError("size: an integer or (width, height) is needed") from None
    for side in (width, height):
        if isinstance(side, bool) or not isinstance(side, numbers.Integral):
            raise TypeError("size: whole numbers are needed")
    return f"{int(width)}x{int(height)}"


def _light(value):
    if isinstance(value, str):
        return value
    if not isinstance(value, dict):
        raise TypeError("lights: each light is a qvx-render light ('point:X,Y,Z[:R,G,B]') or a dict")
    kind = value.get("type", "point")
    colour = value.get("colour", value.get("color"))
    if kind == "point":
        text = "point:" + _triple(value["position"], "lights: position")
    elif kind in ("dir", "directional"):
        text = "dir:" + _triple(value["direction"], "lights: direction")
    elif kind == "spot":
        text = "spot:" + _triple(value["position"], "lights: position") + ":" + _triple(
            value["direction"], "lights: direction") + ":" + _number(value.get("angle", 30), "lights: angle")
        if "exponent" in value:
            text += "," + _number(value["exponent"], "lights: exponent")
    else:
        raise ValueError(f"lights: the type '{kind}' is not point, dir or spot")
    if colour is not None:
        text += ":" + _triple(colour, "lights: colour")
    return text


def _words(options):
    """qvx-render's command-line words for keyword options."""
    words = []
    for key, value in options.items():
        if value is None:
            continue
        flag = "--" + key.replace("_", "-")
        if key == "size":
            words += [flag, _size(value)]
        elif key == "lights":
            for light in ([value] if isinstance(value, (str, dict)) else value):
                words += ["--light", _light(light)]
        elif key == "specular":
            try:
                k, n = value
            except (TypeError, ValueError):
                raise TypeError("specular: (strength, sharpness) is needed") from None
            words += [flag, _number(k, key) + "," + _number(n, key)]
        elif isinstance(value, bool):
            words.append(flag if value else "--no-" + key.replace("_", "-"))
        elif isinstance(value, str):
            words += [flag, value]
        elif isinstance(value, numbers.Real):
            words += [flag, _number(value, key)]
        else:
            words += [flag, _triple(value, key)]
    return words


def load(source, *, format=None, isolated=True, **options):
    """A Model from a file's path, or from its bytes (give ``format``, its extension, for those).

    Options: ``up`` (the file's up axis), ``crease`` (degrees) and ``textures``, as qvx-render
    takes them. Raises ModelError with qvx-render's reason when the file cannot be drawn. The file
    is read as qvx-render reads it, in a process of its own with limits on its time and memory,
    so that a file that crashes or hangs the file reader is a ModelError; ``isolated=False``
    reads it in this process, a few milliseconds sooner.
    """
    unknown = [key for key in options if key not in _LOAD_OPTIONS]
    if unknown:
        raise TypeError(f"load() takes no option '{unknown[0]}'; it is an option of render()")
    words = _words(options)
    if isinstance(source, (bytes, bytearray, memoryview)):
        if not format:
            raise ValueError("format: the extension of the bytes' format is needed ('obj', 'ply', ...)")
        return _qvx.load_bytes(bytes(source), str(format).lstrip("."), words, bool(isolated))
    if isinstance(source, os.PathLike):
        source = os.fspath(source)
    if not isinstance(source, str):
        raise TypeError("load() takes a path or bytes")
    return _qvx.load_file(source, words, bool(isolated))


class Picture:
    """One View's pictures: ``shown``, ``preview``, ``true_colour`` and ``depth``, as numpy arrays."""

    def __init__(self, native):
        self._native = native

    @property
    def mode(self):
        return self._native.mode

    @property
    def shown(self):
        """H x W x 3 uint8: the View as shown after the colour passes."""
        return self._native.shown

    @property
    def preview(self):
        """(H x W uint8 indices, 256 x 3 uint8 palette): the grey preview as drawn."""
        return self._native.preview

    @property
    def true_colour(self):
        """H x W x 3 uint8: the colour buffer."""
        return self._native.true_colour

    @property
    def depth(self):
        """H x W float32: the depth buffer; ``clear_depth`` where nothing was drawn (wire frame has none)."""
        return self._native.depth

    @property
    def clear_depth(self):
        return self._native.clear_depth

    @property
    def stopped(self):
        return self._native.stopped

    def save(self, path, which="shown"):
        """Writes one picture as qvx-render writes it: shown, preview, true_colour or depth."""
        self._native.save(os.fspath(path), which)

    def png(self, which="shown"):
        """The PNG file's bytes."""
        with tempfile.TemporaryDirectory(prefix="qvx-") as folder:
            path = os.path.join(folder, "picture.png")
            self.save(path, which)
            with open(path, "rb") as file:
                return file.read()

    def _repr_png_(self):
        return self.png()

    def __repr__(self):
        height, width = self._native.shown.shape[:2]
        return f"<qvx.Picture {self.mode} {width}x{height}>"


def _load_options(options):
    """The options of the model's loading among render()'s: they stay render()'s too (the eye and
    lights are in the file's coordinates), but for ``isolated``, which is the loading's alone."""
    chosen = {key: options[key] for key in _LOAD_OPTIONS if key in options}
    options.pop("isolated", None)
    return chosen


def _as_model(model, options):
    if isinstance(model, Model):
        return model
    if isinstance(model, (str, os.PathLike, bytes, bytearray, memoryview)):
        load_options = _load_options(options)
        if isinstance(model, (bytes, bytearray, memoryview)):
            return load(model, format=options.pop("format", None), **load_options)
        return load(model, **load_options)
    if isinstance(model, tuple):
        return from_arrays(*model, **_load_options(options))
    if hasattr(model, "vertices") and hasattr(model, "faces"):
        normals = getattr(model, "vertex_normals", None) if "vertex_normals" in getattr(model, "_cache", {}) else None
        colours = None
        visual = getattr(model, "visual", None)
        if visual is not None and getattr(visual, "kind", None) == "vertex":
            colours = visual.vertex_colors
        return from_arrays(model.vertices, model.faces, normals=normals, colors=colours,
                           **_load_options(options))
    raise TypeError("render() takes a Model, a path, bytes, (vertices, faces) or a mesh with vertices and faces")


def render(model, **options):
    """A Picture of the model: a Model, a path, bytes (with ``format``), (vertices, faces) or a mesh.

    Options are qvx-render's: mode, size, view, eye, look_at, twist, up, crease, lights, ambient,
    specular, two_sided, background, edges, threads, and the others it has.
    """
    model = _as_model(model, options)
    return Picture(_qvx.render(model, _words(options)))


def from_arrays(vertices, faces, *, normals=None, colors=None, **options):
    """A Model from numpy arrays: vertices N x 3 float, faces M x K int (K >= 3) or a list of index
    sequences, optional normals N x 3 and colours N x 3 or N x 4 (floats in 0..1 or uint8).
    The same checks and limits apply as to a file; ``up`` and ``crease`` as in load()."""
    import numpy as np

    unknown = [key for key in options if key not in _LOAD_OPTIONS]
    if unknown:
        raise TypeError(f"from_arrays() takes no option '{unknown[0]}'")
    options.pop("isolated", None)  # nothing is read from a file
    vertices = np.asarray(vertices)
    if vertices.ndim != 2 or vertices.shape[1] != 3:
        raise ValueError(f"vertices: an N x 3 array is needed, not {vertices.shape}")
    if not np.issubdtype(vertices.dtype, np.floating) and not np.issubdtype(vertices.dtype, np.integer):
        raise TypeError(f"vertices: numbers are needed, not {vertices.dtype}")
    vertices = np.ascontiguousarray(vertices, dtype=np.float64)
    if isinstance(faces, np.ndarray) or (len(faces) > 0 and not hasattr(faces[0], "__len__")):
        faces = np.asarray(faces)
        if faces.ndim != 2 or faces.shape[1] < 3:
            raise ValueError(f"faces: an M x K array of indices (K >= 3) is needed, not {faces.shape}")
        if not np.issubdtype(faces.dtype, np.integer):
            raise TypeError(f"faces: integer indices are needed, not {faces.dtype}")
        counts = np.full(faces.shape[0], faces.shape[1], dtype=np.int64)
        indices = faces.astype(np.int64).ravel()
    else:
        rows = [np.asarray(face) for face in faces]
        for row in rows:
            if row.ndim != 1 or not np.issubdtype(row.dtype, np.integer):
                raise TypeError("faces: each face is a sequence of integer indices")
        counts = np.array([len(row) for row in rows], dtype=np.int64)
        indices = np.concatenate(rows).astype(np.int64) if rows else np.zeros(0, dtype=np.int64)
    if normals is not None:
        normals = np.asarray(normals)
        if normals.shape != vertices.shape:
            raise ValueError(f"normals: one a vertex is needed, {vertices.shape}, not {normals.shape}")
        normals = np.ascontiguousarray(normals, dtype=np.float64)
    if colors is not None:
        colors = np.asarray(colors)
        if colors.ndim != 2 or colors.shape[0] != vertices.shape[0] or colors.shape[1] not in (3, 4):
            raise ValueError(f"colors: N x 3 or N x 4 is needed, one a vertex, not {colors.shape}")
        colors = colors[:, :3]
        colors = colors.astype(np.float64) / 255.0 if np.issubdtype(colors.dtype, np.integer) else colors
        colors = np.ascontiguousarray(colors, dtype=np.float64)
    return _qvx.load_arrays(vertices, counts, indices, normals, colors, _words(options))


from . import dask  # noqa: E402,F401  (qvx.dask.thumbnails)
