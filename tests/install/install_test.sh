#!/bin/bash
# The renderer as its users get it: installed into a prefix of their choice
# with `cmake --install BUILD --prefix PREFIX`, then used from a program of
# their own, once through pkg-config and once through CMake's find_package.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail

build=${1:?build directory}
consumer=${2:?consumer source directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/elsewhere"

cmake --install "$build" --prefix "$prefix" >/dev/null

# pkg-config: the flags must point into the prefix installed to, not into
# the one the build was configured with.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
includedir=$(pkg-config --variable=includedir qvx)
if [ ! -f "$includedir/render/device/device.h" ]; then
  echo "pkg-config's includedir $includedir holds no render/device/device.h"
  exit 1
fi
# shellcheck disable=SC2046  # the flags are words, as a user's shell splits them
c++ -std=c++20 "$consumer/main.cpp" $(pkg-config --cflags --libs qvx) -o "$work/consumer-pc"
"$work/consumer-pc"

# CMake: find_package(qvx) with the prefix on CMAKE_PREFIX_PATH.
cmake -S "$consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
"$work/consumer-build/consumer"

# The model library, where the build has it: qvx::model through find_package.
model_consumer=$(dirname "$consumer")/model_consumer
if [ -d "$prefix/include/model" ] && [ -d "$model_consumer" ]; then
  cmake -S "$model_consumer" -B "$work/model-consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/model-consumer-build" >/dev/null
  "$work/model-consumer-build/model_consumer" "$work/cube.png"
  [ "$(head -c 4 "$work/cube.png" | tail -c 3)" = PNG ] || { echo "model_consumer wrote no PNG"; exit 1; }
fi
