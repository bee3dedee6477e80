"""qvx.dask.thumbnails on a LocalCluster of two worker processes on the loopback address."""

import os
import shutil

import numpy as np
import pytest

import qvx
import qvx.dask
from conftest import TETRAHEDRON_OBJ

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, protocol="tcp")
    client = distributed.Client(cluster)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


@pytest.fixture
def collection(tmp_path):
    models = tmp_path / "models"
    (models / "inner").mkdir(parents=True)
    (models / "tetrahedron.obj").write_text(TETRAHEDRON_OBJ)
    (models / "inner" / "second.obj").write_text(TETRAHEDRON_OBJ.replace("v 0 0 1", "v 0 0 2"))
    (models / "broken.obj").write_text("f 1 2 3\nthis is no model\n")
    shutil.copy(os.path.join(os.path.dirname(__file__), "..", "fuzz", "model_corpus", "breaks-mdl-segv.mdl"),
                models / "crashes-the-reader.mdl")
    (models / "notes.txt").write_text("not a model file")
    return models


def test_a_mixed_collection_is_one_row_a_file_and_resumes(tmp_path, collection, client):
    missing = tmp_path / "missing.stl"
    out = tmp_path / "thumbs"
    rows = qvx.dask.thumbnails([collection, missing], out, client=client, size=32, mode="flat")
    by_path = {os.path.relpath(row["path"], tmp_path): row for row in rows}
    assert set(by_path) == {"models/tetrahedron.obj", "models/inner/second.obj", "models/broken.obj",
                            "models/crashes-the-reader.mdl", "missing.stl"}
    for good in ("models/tetrahedron.obj", "models/inner/second.obj"):
        row = by_path[good]
        assert row["status"] == "done" and row["reason"] == "" and row["seconds"] > 0
        expected = qvx.render(str(tmp_path / good), size=32, mode="flat")
        assert os.path.dirname(row["output"]) == str(out) or row["output"].startswith(str(out) + os.sep)
        written = qvx.render(str(tmp_path / good), size=32, mode="flat")
        written.save(tmp_path / "expected.png")
        assert (tmp_path / "expected.png").read_bytes() == open(row["output"], "rb").read()
        assert np.array_equal(expected.shown, written.shown)
    for bad in ("models/broken.obj", "models/crashes-the-reader.mdl", "missing.stl"):
        row = by_path[bad]
        assert row["status"] == "failed" and row["output"] == ""
        assert bad.split("/")[-1] in row["reason"]
    written = sorted(os.path.relpath(os.path.join(folder, name), out) for folder, _, names in os.walk(out)
                     for name in names)
    assert written == sorted(os.path.relpath(by_path[g]["output"], out) for g in
                             ("models/tetrahedron.obj", "models/inner/second.obj"))
    # Named as qvx-render --output-dir names them.
    planned = {entry["path"]: entry["output"] for entry in qvx.dask.plan([collection, missing], out)}
    assert all(planned[row["path"]] == row["output"] for row in rows if row["status"] == "done")
    # A second run draws nothing already written.
    again = qvx.dask.thumbnails([collection, missing], out, client=client, size=32, mode="flat")
    assert sorted(row["status"] for row in again) == ["failed", "failed", "failed", "skipped", "skipped"]


def test_bad_options_are_refused_before_any_task(tmp_path, collection, client):
    with pytest.raises(ValueError):
        qvx.dask.thumbnails([collection], tmp_path / "thumbs", client=client, size=0)
    assert not (tmp_path / "thumbs").exists()


def test_without_a_client_the_threads_of_this_process_draw(tmp_path, collection):
    rows = qvx.dask.thumbnails(collection, tmp_path / "thumbs", size=24)
    assert sorted(row["status"] for row in rows) == ["done", "done", "failed", "failed"]
