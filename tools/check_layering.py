#!/usr/bin/env python3
"""Fails when a file of the tree includes a header its folder may not use.

Usage: check_layering.py ROOT

The layers, lowest first: platform/ (the windowing layer), then render/ and
host/ side by side over it, model/ over render/, apps/ and qvx/ at the top.
Inside render/, records.h and the records' memory sit under device/ and
scene/, raster/ uses those two, and pipeline/ uses all three. Below host/
and model/, output/ uses nothing else of the tree. Only platform/, host/
and apps/ (which make Systems) include the platform's internals: everyone
else uses the public headers listed in cmake/public_headers.cmake.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# What each folder's files may include, by the folder of the included file
# ("platform" alone: the platform's public headers; "platform/*": any of it;
# a header's own path: that header alone).
ALLOWED = {
    "platform": {"platform/*"},
    "render": {"platform", "render"},
    "render/device": {"platform", "render", "render/device"},
    # The colour byte's one rule (device/color_byte.h) includes nothing of the
    # renderer; the scene's Phong runs make their colour words by it.
    "render/scene": {"platform", "render", "render/scene", "render/device/color_byte.h"},
    "render/raster": {"platform", "render", "render/device", "render/scene", "render/raster"},
    "render/pipeline": {"platform", "render", "render/device", "render/scene", "render/raster", "render/pipeline"},
    "output": {"output"},
    "host": {"platform/*", "output", "host", "qvx"},
    "model": {"platform", "render", "render/device", "render/scene", "render/raster", "render/pipeline", "output",
              "model", "qvx"},
    "apps": {"platform/*", "render", "render/device", "render/scene", "render/raster", "render/pipeline", "model",
             "host", "apps", "qvx"},
    "qvx": {"platform", "render", "render/device", "render/scene", "render/raster", "render/pipeline", "model", "qvx"},
}

# Files that break the layering, each with the reason it may.
EXCEPTIONS = {}


def folder_of(path):
    """render/scene/camera.cpp -> render/scene; render/records.h -> render."""
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "render" and len(parts) > 2:
        return "render/" + parts[1]
    return parts[0]


def public_platform_headers(root):
    listed = (root / "cmake" / "public_headers.cmake")
    if not listed.exists():
        return set()
    return set(re.findall(r"\b(platform/[\w/]+\.h)\b", listed.read_text()))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    public = public_platform_headers(root)
    faults = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".hpp", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        here = folder_of(relative)
        if here not in ALLOWED:
            continue  # tests, benchmarks, tools and build folders use anything
        allowed = ALLOWED[here] | EXCEPTIONS.get(relative, set())
        for included in INCLUDE.findall(source.read_text(errors="replace")):
            if "/" not in included:
                continue  # a system or third-party header
            there = folder_of(included)
            if there not in ALLOWED:
                continue  # not one of the tree's folders
            if included in allowed:
                ok = True  # a header named on its own
            elif there == "platform":
                ok = "platform/*" in allowed or ("platform" in allowed and included in public)
            else:
                ok = there in allowed
            if not ok:
                faults.append(f"{relative}: {here}/ may not include {included}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes against the layering")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
