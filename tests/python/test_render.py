"""The module's pictures against qvx-render's, arrays against files, bad input, threads."""

import concurrent.futures
import math
import os

import numpy as np
import pytest

import qvx
from conftest import TETRAHEDRON_OBJ, run_qvx_render

WUSON = "/usr/share/assimp/models/PLY/Wuson.ply"

# (module options, the same as qvx-render words)
CASES = [
    ({"mode": "phong", "size": (64, 48)}, ["--mode", "phong", "--size", "64x48"]),
    ({"mode": "flat", "size": 40, "view": "front", "two_sided": True},
     ["--mode", "flat", "--size", "40x40", "--view", "front", "--two-sided"]),
    ({"mode": "gouraud", "size": 32, "lights": [{"type": "dir", "direction": (0, -1, -1), "colour": (1, 0.5, 0)}],
      "background": (0.1, 0.2, 0.3), "threads": 3},
     ["--mode", "gouraud", "--size", "32x32", "--light", "dir:0,-1,-1:1,0.5,0", "--background", "0.1,0.2,0.3",
      "--threads", "3"]),
    ({"mode": "non-shading", "size": 36, "eye": (3, 2, 1.5), "look_at": (0.2, 0.2, 0.2)},
     ["--mode", "non-shading", "--size", "36x36", "--eye", "3,2,1.5", "--look-at", "0.2,0.2,0.2"]),
]


@pytest.mark.parametrize("options,words", CASES)
def test_pictures_are_byte_for_byte_qvx_renders(tmp_path, tetrahedron, qvx_render, options, words):
    picture = qvx.render(str(tetrahedron), **options)
    ours, theirs = {}, {}
    for which, flag in (("shown", "-o"), ("preview", "--preview"), ("true_colour", "--true-colour"),
                        ("depth", "--depth")):
        ours[which] = tmp_path / f"module-{which}.png"
        theirs[which] = tmp_path / f"program-{which}.png"
        picture.save(ours[which], which)
    run_qvx_render(qvx_render, tetrahedron, *words, "-o", theirs["shown"], "--preview", theirs["preview"],
                   "--true-colour", theirs["true_colour"], "--depth", theirs["depth"])
    for which in ours:
        assert ours[which].read_bytes() == theirs[which].read_bytes(), which


def test_arrays_hold_the_saved_pictures(tmp_path, tetrahedron):
    from PIL import Image

    picture = qvx.render(str(tetrahedron), mode="phong", size=(48, 40))
    assert picture.shown.shape == (40, 48, 3) and picture.shown.dtype == np.uint8
    picture.save(tmp_path / "shown.png")
    assert np.array_equal(np.asarray(Image.open(tmp_path / "shown.png").convert("RGB")), picture.shown)
    indices, palette = picture.preview
    assert indices.shape == (40, 48) and palette.shape == (256, 3)
    picture.save(tmp_path / "preview.png", "preview")
    saved = Image.open(tmp_path / "preview.png")
    assert np.array_equal(np.asarray(saved), indices)
    picture.save(tmp_path / "colour.png", "true_colour")
    assert np.array_equal(np.asarray(Image.open(tmp_path / "colour.png").convert("RGB")), picture.true_colour)
    depth = picture.depth
    assert depth.dtype == np.float32 and depth.shape == (40, 48)
    drawn = depth != np.float32(picture.clear_depth)
    assert 0 < drawn.sum() < depth.size
    assert picture.png()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_mesh_from_arrays_draws_as_its_file(tetrahedron):
    vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=np.float32)
    faces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]], dtype=np.int32)
    from_file = qvx.render(str(tetrahedron), mode="flat", size=40)
    from_arrays = qvx.render((vertices, faces), mode="flat", size=40)
    assert np.array_equal(from_file.shown, from_arrays.shown)
    assert np.array_equal(from_file.depth, from_arrays.depth)
    # A list of faces of any size, and per-vertex colours.
    quads = qvx.from_arrays([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], [[0, 1, 2, 3]],
                            colors=np.full((4, 3), 255, dtype=np.uint8))
    assert quads.polygons == 1 and quads.vertices == 4


def test_a_trimesh_like_object_renders():
    class Mesh:
        vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=np.float64)
        faces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])

    assert qvx.render(Mesh(), size=16).shown.any()


BAD = [
    (lambda: qvx.from_arrays(np.zeros((4, 2)), [[0, 1, 2]]), ValueError, "N x 3"),
    (lambda: qvx.from_arrays(np.zeros((4, 3)), np.zeros((2, 3))), TypeError, "integer"),
    (lambda: qvx.from_arrays(np.eye(3), [[0, 1, 5]]), qvx.ModelError, "names no vertex"),
    (lambda: qvx.from_arrays(np.eye(3), [[0, 1, -1]]), qvx.ModelError, "names no vertex"),
    (lambda: qvx.from_arrays(np.array([[0, 0, 0], [1, 0, 0], [0, math.nan, 0]]), [[0, 1, 2]]), qvx.ModelError,
     "not finite"),
    (lambda: qvx.from_arrays(np.array([[0, 0, 0], [1, 0, 0], [0, 1e300, 0]]), [[0, 1, 2]]), qvx.ModelError,
     "not finite"),
    (lambda: qvx.from_arrays(np.eye(3), [[0, 1, 2]], normals=np.zeros((2, 3))), ValueError, "one a vertex"),
    (lambda: qvx.from_arrays(np.zeros((0, 3)), np.zeros((0, 3), dtype=int)), ValueError, ""),
    (lambda: qvx.render((np.eye(3), [[0, 1, 2]]), size=0), ValueError, "--size"),
    (lambda: qvx.render((np.eye(3), [[0, 1, 2]]), size=(4097, 10)), ValueError, "--size"),
    (lambda: qvx.render((np.eye(3), [[0, 1, 2]]), mode="cubist"), ValueError, "cubist"),
    (lambda: qvx.render((np.eye(3), [[0, 1, 2]]), eye=(0, math.inf, 0)), ValueError, "finite"),
    (lambda: qvx.render((np.eye(3), [[0, 1, 2]]), colour_by_magic=True), ValueError, "colour-by-magic"),
    (lambda: qvx.render(42), TypeError, ""),
    (lambda: qvx.load("/nonexistent/model.obj"), qvx.ModelError, "/nonexistent/model.obj"),
    (lambda: qvx.load(b"this is not a model", format="obj"), qvx.ModelError, ""),
    (lambda: qvx.load(b""), ValueError, "format"),
]


@pytest.mark.parametrize("call,error,words", BAD)
def test_bad_input_is_an_exception_with_a_reason(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_a_model_from_bytes_is_the_model_from_its_file(tetrahedron):
    from_bytes = qvx.load(TETRAHEDRON_OBJ.encode(), format="obj")
    from_file = qvx.load(str(tetrahedron))
    assert (from_bytes.polygons, from_bytes.vertices, from_bytes.bounds) == (
        from_file.polygons, from_file.vertices, from_file.bounds)


def test_threads_render_at_once_and_each_gets_its_own_picture(tetrahedron):
    model = qvx.load(str(tetrahedron))
    jobs = [("phong", 40), ("flat", 36), ("gouraud", 44), ("wire", 32)] * 3
    alone = {job: qvx.render(model, mode=job[0], size=job[1]).shown for job in jobs[:4]}
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda job: (job, qvx.render(model, mode=job[0], size=job[1]).shown), jobs))
    for job, shown in together:
        assert np.array_equal(shown, alone[job]), job


@pytest.mark.skipif(not __import__("os").path.exists(WUSON), reason="assimp-testmodels is not installed")
def test_a_real_model_matches_qvx_render(tmp_path, qvx_render):
    picture = qvx.render(WUSON, size=96)
    picture.save(tmp_path / "module.png")
    run_qvx_render(qvx_render, WUSON, "--size", "96x96", "-o", tmp_path / "program.png")
    assert (tmp_path / "module.png").read_bytes() == (tmp_path / "program.png").read_bytes()


CORPUS = os.path.join(os.path.dirname(__file__), "..", "fuzz", "model_corpus")


@pytest.mark.parametrize("name", ["breaks-mdl-segv.mdl", "breaks-lwo-abort.lwo"])
def test_a_file_that_breaks_the_file_reader_is_a_model_error(name):
    with pytest.raises(qvx.ModelError) as raised:
        qvx.load(os.path.join(CORPUS, name))
    assert name in str(raised.value) and "reader" in str(raised.value)
    # This process goes on.
    assert qvx.render((np.eye(3), [[0, 1, 2]]), size=8).shown.shape == (8, 8, 3)
