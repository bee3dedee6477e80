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

__all__ = ["thumbnails", "plan"]


def plan(paths, out_dir):
    """What ``qvx-render --output-dir`` would draw of ``paths``: a dict a model, with its ``path``,
    its ``name`` (below the folder it was found in), its ``output`` and, for an input that is
    neither a file nor a folder that can be read, an ``error``. Folders are walked as qvx-render
    walks them (model files by extension, in the order of their paths)."""
    from . import _qvx

    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    entries = _qvx.plan_collection([os.fspath(path) for path in paths], os.fspath(out_dir))
    return [dict(zip(("path", "name", "output", "error"), entry)) for entry in entries]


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
    rows = {}
    jobs = []
    for index, entry in enumerate(plan(paths, out_dir)):
        if entry["error"]:
            rows[index] = {"path": entry["path"], "status": "failed", "reason": f"{entry['path']}: {entry['error']}",
                           "seconds": 0.0, "output": ""}
        else:
            jobs.append((index, entry["path"], entry["output"]))
    if client is None:
        try:
            from distributed import get_client

            client = get_client()
        except (ImportError, ValueError):
            client = None
    if client is None:
        tasks = [dask.delayed(_thumbnail, pure=False)(path, output, render_options) for _, path, output in jobs]
        for (index, _, _), row in zip(jobs, dask.compute(*tasks, scheduler="threads") if tasks else []):
            rows[index] = row
        return [rows[index] for index in sorted(rows)]
    futures = client.map(_thumbnail, [path for _, path, _ in jobs], [output for _, _, output in jobs],
                         [render_options] * len(jobs), pure=False, retries=0)
    # Every row in one gather; a task that could not run (its worker was lost) is a failed row too.
    from distributed import wait

    wait(futures)
    finished = [(job, future) for job, future in zip(jobs, futures) if future.status == "finished"]
    for ((index, _, _), _), row in zip(finished, client.gather([future for _, future in finished])):
        rows[index] = row
    for (index, path, _), future in zip(jobs, futures):
        if index not in rows:
            rows[index] = {"path": path, "status": "failed", "reason": f"{path}: the task failed: {future.exception()}",
                           "seconds": 0.0, "output": ""}
    return [rows[index] for index in sorted(rows)]
