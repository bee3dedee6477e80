#!/usr/bin/env bash
# Builds the programs and runs the six-view demo, then the four-viewport demo.
# Live in a window where a display exists, headless otherwise; either way the
# pictures land in out/. Extra arguments go to both programs (--headless,
# --speed max, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Qvx1 QvxDemo2

mkdir -p out
build/apps/Qvx1 --screenshot out/qvx1.png --windows out/qvx1-windows "$@"
echo "run: wrote out/qvx1.png and out/qvx1-windows/" >&2
build/apps/QvxDemo2 --screenshot out/qvxdemo2.png --windows out/qvxdemo2-windows "$@"
echo "run: wrote out/qvxdemo2.png and out/qvxdemo2-windows/" >&2
