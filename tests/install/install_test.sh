#!/bin/bash
# The renderer as its users get it: installed into a prefix of their choice
# with `cmake --install BUILD --prefix PREFIX`, then used from a program of
# their own, through pkg-config (built by GCC, by GCC without link-time
# optimisation, and by clang) and through CMake's find_package.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail

build=${1:?build directory}
consumer=${2:?consumer source directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/elsewhere"

cmake --install "$build" --prefix "$prefix" >/dev/null

# The headers lie in the package's own folder, which the flags name; the
# generic include/platform, include/render and include/model stay free for
# other packages.
for generic in platform render model; do
  if [ -e "$prefix/include/$generic" ]; then
    echo "headers installed into the generic folder include/$generic"
    exit 1
  fi
done

# pkg-config: the flags must point into the prefix installed to, not into
# the one the build was configured with.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags qvx)"
read -r -a libs <<<"$(pkg-config --libs qvx)"
if [ "${#cflags[@]}" -ne 1 ] || [ "${cflags[0]#-I}" = "${cflags[0]}" ] ||
   [ "$(realpath -m "${cflags[0]#-I}")" != "$(realpath "$prefix/include/qvx")" ]; then
  echo "pkg-config's flags are '${cflags[*]}', not -I for $prefix/include/qvx"
  exit 1
fi

# Every installed header compiles on its own: none needs a header that was
# not installed, or one that its user must include first. None is one of the
# tree's internal headers.
headers=0
while IFS= read -r header; do
  relative=${header#"$prefix/include/qvx/"}
  echo "#include \"$relative\"" | c++ -std=c++20 -fsyntax-only "${cflags[@]}" -x c++ - ||
    { echo "the installed $relative does not compile on its own"; exit 1; }
  if grep -q '^// Internal' "$header"; then
    echo "the internal header $relative is installed"
    exit 1
  fi
  headers=$((headers + 1))
done < <(find "$prefix/include/qvx" -name '*.h' -o -name '*.hpp' | sort)
[ "$headers" -gt 0 ] || { echo "no headers installed"; exit 1; }
[ -f "$prefix/include/qvx/qvx/qvx.hpp" ] || { echo "qvx/qvx.hpp is not installed"; exit 1; }

# Everything the headers declare lies in namespace qvx: a program with its own
# platform, host and render namespaces, holding the same names, builds beside
# them.
cat >"$work/own_names.cpp" <<'PROGRAM'
#include "qvx/qvx.hpp"
namespace platform { struct System {}; int SetCurrentSystem = 0; struct HWND {}; }
namespace host { struct HostHooks {}; }
namespace render { struct Camera {}; }
namespace model { struct Model {}; }
struct System {};
int main() { platform::System a; host::HostHooks b; render::Camera c; model::Model d; System e; (void)a; (void)b; (void)c; (void)d; (void)e; return 0; }
PROGRAM
c++ -std=c++20 -fsyntax-only "${cflags[@]}" "$work/own_names.cpp" ||
  { echo "the installed headers take names outside namespace qvx"; exit 1; }

# The archives hold ordinary machine code, so that any compiler links them,
# with or without link-time optimisation: GCC as it is, GCC told not to
# optimise at link time, and clang.
for compiler in "c++" "g++ -fno-lto" "clang++"; do
  read -r -a command <<<"$compiler"
  "${command[@]}" -std=c++20 "$consumer/main.cpp" "${cflags[@]}" "${libs[@]}" -o "$work/consumer-pc" ||
    { echo "$compiler cannot build a program against the installed package"; exit 1; }
  output=$("$work/consumer-pc") || { echo "the program $compiler built failed: $output"; exit 1; }
  # The version the headers carry is the package's.
  [[ "$output" == "consumer $(pkg-config --modversion qvx):"* ]] ||
    { echo "the headers' version is not the package's: $output"; exit 1; }
done

# CMake: find_package(qvx) with the prefix on CMAKE_PREFIX_PATH.
cmake -S "$consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
"$work/consumer-build/consumer"

# The model library, where the build has it: qvx::model through find_package,
# a model file to a PNG.
model_consumer=$(dirname "$consumer")/model_consumer
if [ -d "$prefix/include/qvx/model" ] && [ -d "$model_consumer" ]; then
  cmake -S "$model_consumer" -B "$work/model-consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/model-consumer-build" >/dev/null
  printf '%s\n' "v -1 -1 -1" "v 1 -1 -1" "v 1 1 -1" "v -1 1 -1" "v -1 -1 1" "v 1 -1 1" "v 1 1 1" "v -1 1 1" \
    "f 1 4 3 2" "f 5 6 7 8" "f 1 2 6 5" "f 2 3 7 6" "f 3 4 8 7" "f 4 1 5 8" >"$work/cube.obj"
  "$work/model-consumer-build/model_consumer" "$work/cube.obj" "$work/cube.png"
  [ "$(head -c 4 "$work/cube.png" | tail -c 3)" = PNG ] || { echo "model_consumer wrote no PNG"; exit 1; }
fi
