#!/usr/bin/env bash
# Builds everything and runs the whole test suite three times: in a Release
# build made by GCC, in one under AddressSanitizer and
# UndefinedBehaviorSanitizer, and in a Release build made by clang. Every
# build treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
jobs="$(nproc)"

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
}

run_suite g++ build -DCMAKE_BUILD_TYPE=Release
run_suite g++ build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON -DQVX_BENCHMARKS=OFF
# clang: its warnings differ from GCC's, and so may anything that depends on
# the order in which a compiler evaluates function arguments. The web page
# is built by emscripten whatever the native compiler, so its test runs in
# the GCC build only.
skip_tests='^web_page$'
run_suite clang++ build-clang -DCMAKE_BUILD_TYPE=Release

# qvx-render under clang's AddressSanitizer, which clang names by a feature
# where GCC sets a macro: the program and the tests that run it on models,
# broken ones among them (a small part of the tree, so it stays cheap).
echo "== build-clang-asan" >&2
CXX=clang++ cmake -S . -B build-clang-asan -DQVX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_SANITIZE=ON \
  -DQVX_BENCHMARKS=OFF >/dev/null
cmake --build build-clang-asan -j"$jobs" --target qvx-render render_program_tests
build-clang-asan/tests/render_program_tests --gtest_filter='ModelReaderProgramTest.*'
 -DQVX_PYTHON=OFF
