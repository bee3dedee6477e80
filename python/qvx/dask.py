"""Thumbnails of a whole collection on a Dask cluster.

    >>> from dask.distributed import Client
    >>> import qvx.dask
    >>> client = Client("tcp://scheduler:8786")          # or a LocalCluster, or None
    >>> rows = qvx.dask.thumbnails(["models/"], "thumbs/", client=client, size=256)
    >>> [row for row in rows if row["status"] == "failed"]

Each task loads one model and writes one PNG, named as ``qvx-render
--output-dir`` names it. A file that cannot be drawn is a row with its reason,
never a failed job, and a picture already written is not drawn again, so a
run that was cut short resumes where it stopped.
"""

from __future__ import annotations

import os
import time

__all__ = ["thumbnails", "collect", "output_name"]


def collect(paths):
    """The model files of ``paths`` (files, and folders walked in name order), with the folder each
    was found under: (path, root) pairs. A path that does not exist is kept, to be reported."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found = []
    for path in paths:
        path = os.fspath(path)
        if os.path.isdir(path):
            for folder, folders, files in os.walk(path):
                folders.sort()
                for name in sorted(files):
                    candidate = os.path.join(folder, name)
                    if _is_model_name(name):
                        found.append((candidate, path))
        else:
            found.append((path, None))
    return found


def output_name(path, root=None):
    """The PNG's name for a model, as ``qvx-render --output-dir`` names it."""
    path = os.fspath(path)
    if root is not None:
        path = os.path.relpath(path, os.fspath(root))
    stem = os.path.splitext(path)[0]
    return stem.replace(os.sep, "_") + ".png"


_MODEL_EXTENSIONS = None


def _is_model_name(name):
    from . import _qvx

    return _qvx.is_model_extension(os.path.splitext(name)[1].lstrip(".").lower())


def _thumbnail(path, output, options):
    """One task: the model at ``path`` drawn and written to ``output``; its row."""
    import qvx

    started = time.perf_counter()
    row = {"path": path, "status": "done", "reason": "", "seconds": 0.0, "output": output}
    try:
        if os.path.exists(output):
            row["status"] = "skipped"
        else:
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
            qvx.render(path, **options).save(output)
    except (qvx.ModelError, ValueError, OSError) as failure:
        row["status"] = "failed"
        row["reason"] = str(failure)
        row["output"] = ""
    row["seconds"] = time.perf_counter() - started
    return row


def thumbnails(paths, out_dir, client=None, **render_options):
    """Renders every model of ``paths`` into ``out_dir`` on a Dask cluster; a list of rows.

    Each row is a dict: path, status ("done", "skipped": written before, or "failed"), reason
    (qvx-render's, for a failed one), seconds, output (the PNG's path). ``client`` is a
    ``distributed.Client``; None takes the current one, or else draws on this machine with
    Dask's own threads (the drawing releases the GIL). Options are ``qvx.render``'s.
    """
    import dask

    from . import _qvx, _words

    # The options are read here, so that a bad one fails the call before any task runs.
    _qvx.parse_options(["model"] + _words(dict(render_options)))
    out_dir = os.fspath(out_dir)
    jobs = []
    for path, root in collect(paths):
        jobs.append((path, os.path.join(out_dir, output_name(path, root))))
    if client is None:
        try:
            from distributed import get_client

            client = get_client()
        except (ImportError, ValueError):
            client = None
    if client is None:
        tasks = [dask.delayed(_thumbnail, pure=False)(path, output, render_options) for path, output in jobs]
        return list(dask.compute(*tasks, scheduler="threads")) if tasks else []
    futures = client.map(_thumbnail, [path for path, _ in jobs], [output for _, output in jobs],
                         [render_options] * len(jobs), pure=False, retries=0)
    rows = []
    for (path, output), future in zip(jobs, futures):
        try:
            rows.append(future.result())
        except Exception as failure:  # the worker itself was lost, or the task could not run there
            rows.append({"path": path, "status": "failed", "reason": f"{path}: the task failed: {failure}",
                         "seconds": 0.0, "output": ""})
    return rows
