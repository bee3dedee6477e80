#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# for a bounded time (seconds, default 60):
#
#   tools/fuzz.sh [SECONDS]          DrawPolygon and its neighbours (draw_fuzz)
#   tools/fuzz.sh model [SECONDS]    model files through the isolated reader,
#                                    then drawn (model_fuzz)
#   tools/fuzz.sh triage             the inputs the model fuzzer's children
#                                    failed on, read again in process: whose
#                                    fault each was (model_fuzz_triage)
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
# Debian's assimp-testmodels are installed, their smaller files. Each input
# is read by a fresh confined child of a reader started once per worker.
# The file reader's own crashes and hangs are expected there: each must end
# as a refusal, and only a fault in this project's code is a finding. A
# fault in the child is a refusal too, so the inputs a child failed on are
# kept in build-fuzz/model-failed; the triage reads each again in process
# under the sanitizers and sorts them by the frame the fault is in: the file
# reader's (libassimp, or its headers' inline code) or ours (a source file
# of this tree, copied to build-fuzz/model-ours with its report).
set -euo pipefail
cd "$(dirname "$0")/.."
target=draw
if [[ "${1:-}" == model || "${1:-}" == triage ]]; then
  target=$1
  shift
fi
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON \
  -DQVX_FUZZ=ON -DQVX_BENCHMARKS=OFF >/dev/null
root=$PWD

if [[ $target == triage ]]; then
  cmake --build build-fuzz -j"$(nproc)" --target model_fuzz_triage
  mkdir -p build-fuzz/model-ours
  # One line per input: whose fault, and the input. The fault's frame is
  # the first of the report's first stack that is neither the sanitizers'
  # runtime nor the C and C++ libraries.
  classify() {
    local input=$1 report
    report=$(ASAN_OPTIONS=handle_abort=1:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      timeout 60 "$QVX_ROOT/build-fuzz/tests/model_fuzz_triage" "$input" 2>&1 >/dev/null)
    local status=$?
    local frame
    frame=$(printf '%s\n' "$report" | awk '
      /runtime error:/ { print "ours"; exit }
      /ERROR: / { inside = 1; next }
      inside && (/^ *$/ || (frames > 0 && /^ *#0 /)) { exit }
      inside && /^ *#[0-9]+ / {
        ++frames
        if ($0 ~ /libassimp|\/usr\/include\/assimp\//) { print "assimp"; exit }
        if (index($0, " " root "/") > 0 && $0 ~ /\.(cpp|h):[0-9]+/ && $0 !~ /\/build-fuzz\//) { print "ours"; exit }
      }' root="$QVX_ROOT")
    if [[ -z $frame ]]; then
      if ((status == 124)); then frame=hang; elif ((status == 0)); then frame=none; else frame=unknown; fi
    fi
    if [[ $frame != assimp && $frame != hang ]]; then
      cp "$input" "$QVX_ROOT/build-fuzz/model-ours/"
      printf '%s\n' "$report" >"$QVX_ROOT/build-fuzz/model-ours/$(basename "$input").report"
    fi
    printf '%s %s\n' "$frame" "$input"
  }
  export -f classify
  export QVX_ROOT=$root
  # An input sorted by an earlier triage is not read again.
  touch build-fuzz/model-triage.txt
  find build-fuzz/model-failed -type f 2>/dev/null | sort >build-fuzz/model-triage-all.txt
  cut -d' ' -f2 build-fuzz/model-triage.txt | sort | comm -23 build-fuzz/model-triage-all.txt - |
    tr '\n' '\0' | xargs -0 -r -n 1 -P "$workers" bash -c 'classify "$1"' _ >>build-fuzz/model-triage.txt
  rm -f build-fuzz/model-triage-all.txt
  echo "tools/fuzz.sh triage: $(wc -l <build-fuzz/model-triage.txt) inputs (build-fuzz/model-triage.txt):"
  cut -d' ' -f1 build-fuzz/model-triage.txt | sort | uniq -c
  echo "(assimp: the file reader's fault; ours: a fault in this tree; none: no fault when read in"
  echo " process, to be looked at by hand (a fault that depends on the memory's layout, or the child's"
  echo " limits); unknown: a fault with no frame to tell; hang: not done in 60 s. All but assimp and"
  echo " hang are copied to build-fuzz/model-ours with their reports.)"
  exit 0
fi
cmake --build build-fuzz -j"$(nproc)" --target "${target}_fuzz"

# With several workers libFuzzer writes fuzz-N.log into the current
# folder: each target has a folder of its own for them.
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
mkdir -p build-fuzz/model-failed
export QVX_FUZZ_FAILED_DIR=$root/build-fuzz/model-failed
# An execution waits at most some 30 s for its reader (the long-lived
# reader's slack past the clock limit, model/reader_service.cpp): the
# timeout, past that, is for a fault of ours that hangs, and leaves room for
# a loaded machine's stalls (one of over 60 s was seen at load 70).
cd build-fuzz/logs-model
exec "$root/build-fuzz/tests/model_fuzz" -max_total_time="$seconds" -max_len=65600 -timeout=120 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/model-" "${parallel[@]}" \
  "$root/build-fuzz/model-corpus" "$root/$seeds"
