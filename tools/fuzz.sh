#!/usr/bin/env bash
# Fuzzes DrawPolygon and its neighbours with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer for a bounded time (seconds, default 60).
# New interesting inputs go to build-fuzz/corpus; crashes to build-fuzz/crash-*.
# Copy a crash into tests/fuzz/corpus/ to keep it as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON \
  -DQVX_FUZZ=ON -DQVX_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target draw_fuzz
mkdir -p build-fuzz/corpus
build-fuzz/tests/draw_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
  build-fuzz/corpus tests/fuzz/corpus
