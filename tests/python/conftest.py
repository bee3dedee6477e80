"""Shared fixtures: qvx-render beside the module, and small models written here."""

import os
import subprocess

import pytest

TETRAHEDRON_OBJ = """v 0 0 0
v 1 0 0
v 0 1 0
v 0 0 1
f 1 3 2
f 1 2 4
f 1 4 3
f 2 3 4
"""


@pytest.fixture(scope="session")
def qvx_render():
    path = os.environ.get("QVX_RENDER")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("QVX_RENDER does not name qvx-render")
    return path


@pytest.fixture
def tetrahedron(tmp_path):
    path = tmp_path / "tetrahedron.obj"
    path.write_text(TETRAHEDRON_OBJ)
    return path


def run_qvx_render(qvx_render, *words):
    done = subprocess.run([qvx_render, *map(str, words), "--quiet"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done
