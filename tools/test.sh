#!/usr/bin/env bash
# Builds everything and runs the whole test suite three times: in a Release
# build made by GCC, in one under AddressSanitizer and
# UndefinedBehaviorSanitizer, and in a Release build made by clang. Every
# build treats compiler warnings as errors; each suite also checks the
# sources' format and include layering (ctest's source_format and
# include_layering). After them, clang-tidy over the production code and the
# threaded tests under ThreadSanitizer.
#
# Each phase prints its time and the processor time it took; README.md's
# "Testing" says what the whole takes on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
jobs="$(nproc)"

# Each phase's time, and the processor time its commands took (on a machine
# of N cores a phase takes about the latter over N, or longer).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_cpu() {  # sets cpu: seconds of processor time of this shell's finished commands
  times >"$times_file"  # in this shell: a command substitution would be a shell of its own
  cpu=$(tail -1 "$times_file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }')
}
phase_start=$SECONDS
children_cpu
phase_cpu=$cpu
phase_done() {
  children_cpu
  echo "== $1: $((SECONDS - phase_start)) s, $((cpu - phase_cpu)) s of processor time" >&2
  phase_start=$SECONDS
  phase_cpu=$cpu
}

# The committed model table is what its generator makes.
python3 tools/make_model.py --check

# run_suite COMPILER DIR CMAKE_ARGS...: the compiler is taken when DIR is
# configured for the first time (CMake keeps it after that). Tests whose
# names match $skip_tests (a ctest regular expression) are left out.
skip_tests=""
run_suite() {
  local compiler=$1 dir=$2; shift 2
  echo "== $dir" >&2
  CXX=$compiler cmake -S . -B "$dir" -DQVX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 ${skip_tests:+-E "$skip_tests"})
  phase_done "$dir"
}

run_suite g++ build -DCMAKE_BUILD_TYPE=Release
run_suite g++ build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON -DQVX_BENCHMARKS=OFF
# clang: its warnings differ from GCC's, and so may anything that depends on
# the order in which a compiler evaluates function arguments. The web page
# is built by emscripten whatever the native compiler, so its test runs in
# the GCC build only; so is the Python module, whose sources are compiled
# once more as position-independent code.
skip_tests='^web_page$'
run_suite clang++ build-clang -DCMAKE_BUILD_TYPE=Release -DQVX_PYTHON=OFF

# qvx-render under clang's AddressSanitizer, which clang names by a feature
# where GCC sets a macro: the program and the tests that run it on models,
# broken ones among them (a small part of the tree, so it stays cheap).
echo "== build-clang-asan" >&2
CXX=clang++ cmake -S . -B build-clang-asan -DQVX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON \
  -DQVX_BENCHMARKS=OFF -DQVX_PYTHON=OFF >/dev/null
cmake --build build-clang-asan -j"$jobs" --target qvx-render render_program_tests
build-clang-asan/tests/render_program_tests --gtest_filter='ModelReaderProgramTest.*'
phase_done "build-clang-asan"

# clang-tidy (.clang-tidy) over the production code, with the clang build's
# compile commands: the tests and benchmarks are not held to it.
if command -v clang-tidy >/dev/null; then
  python3 - build-clang/compile_commands.json <<'PY' | xargs -0 -P"$jobs" -n 4 clang-tidy -p build-clang --quiet
import json, os, sys
top = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if path.startswith(top) and path[len(top):].split("/")[0] in ("platform", "render", "output", "model", "host", "apps"):
        sys.stdout.write(path + "\0")
PY
  phase_done "clang-tidy"
fi

# ThreadSanitizer over the tests whose code runs threads (qvx-render's
# bands, jobs and turntable frames, the model library's import thread and
# rows, and the host's PNG tests): only they are built (tests/CMakeLists.txt,
# QVX_TSAN).
echo "== build-tsan" >&2
CXX=clang++ cmake -S . -B build-tsan -DQVX_WERROR=ON -DQVX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVX_BENCHMARKS=OFF -DQVX_PYTHON=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target threaded_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -j"$jobs" --timeout 600)
phase_done "build-tsan"
