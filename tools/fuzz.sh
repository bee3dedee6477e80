#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# for a bounded time (seconds, default 60):
#
#   tools/fuzz.sh [SECONDS]          DrawPolygon and its neighbours (draw_fuzz)
#   tools/fuzz.sh model [SECONDS]    model files through the isolated reader,
#                                    then drawn (model_fuzz)
#
# FUZZ_WORKERS=N runs N fuzzing processes at once (default 1; their logs in
# build-fuzz/logs-draw or logs-model). New
# interesting inputs go to build-fuzz/corpus (build-fuzz/model-corpus);
# crashes to build-fuzz/crash-* (build-fuzz/model-crash-*). Copy a crash
# into tests/fuzz/corpus/ (for a model, tests/fuzz/model_corpus/ as a file
# with its extension) to keep it as a regression case.
#
# The model fuzzer's inputs are a file extension on the first line and the
# file's bytes after it; it starts from tests/fuzz/model_corpus and, where
# Debian's assimp-testmodels are installed, their smaller files. The file
# reader's own crashes and hangs are expected there: each must end as a
# refusal, and only a fault in this project's code is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
target=draw
if [[ "${1:-}" == model ]]; then
  target=model
  shift
fi
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON \
  -DQVX_FUZZ=ON -DQVX_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${target}_fuzz"

# With several workers libFuzzer writes fuzz-N.log into the current
# folder: each target has a folder of its own for them.
root=$PWD
parallel=()
if ((workers > 1)); then parallel=(-jobs="$workers" -workers="$workers"); fi
mkdir -p "build-fuzz/logs-$target"

if [[ $target == draw ]]; then
  mkdir -p build-fuzz/corpus
  cd build-fuzz/logs-draw
  exec "$root/build-fuzz/tests/draw_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/" "${parallel[@]}" \
    "$root/build-fuzz/corpus" "$root/tests/fuzz/corpus"
fi

# Seeds: every committed model file, and the test models under 64 KiB, each
# as the target reads it.
seeds=build-fuzz/model-seeds
mkdir -p build-fuzz/model-corpus "$seeds"
add_seed() {
  local file=$1 extension=${1##*.}
  [[ $extension == "$1" || ${#extension} -gt 8 ]] && return 0
  { printf '%s\n' "$extension"; cat "$file"; } >"$seeds/$(printf '%s' "$file" | md5sum | cut -c1-16).$extension"
}
for file in tests/fuzz/model_corpus/*; do add_seed "$file"; done
if [[ -d /usr/share/assimp/models ]]; then
  while IFS= read -r -d '' file; do add_seed "$file"; done \
    < <(find /usr/share/assimp/models -type f -size -64k -print0)
fi
cd build-fuzz/logs-model
exec "$root/build-fuzz/tests/model_fuzz" -max_total_time="$seconds" -max_len=65600 -timeout=60 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/model-" "${parallel[@]}" \
  "$root/build-fuzz/model-corpus" "$root/$seeds"
