#!/usr/bin/env bash
# Builds the web page: both programs and the model viewer in one WebAssembly
# module, the page's script, three.js's model loaders and the bundled models,
# into one folder that any static file server can serve.
#
# Usage: tools/build-web.sh [OUT_DIR]     (default: build-web/page)
# Work files go next to it (OUT_DIR/../wasm, OUT_DIR/../npm). Needs Debian's
# emscripten and node-acorn packages, and the npm registry for three.js
# (pinned by web/package-lock.json).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-web/page}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(dirname "$out")"
jobs="${QVX_WEB_JOBS:-$(nproc)}"

for tool in emcmake emcc node npm python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-web: $tool not found (tools/install-deps.sh installs it)" >&2
    exit 3
  fi
done
# Emscripten's tools run on node and need the acorn module, which Debian
# installs where node does not look by itself.
if [ -z "${NODE_PATH:-}" ]; then
  acorn="$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$' || true)"
  export NODE_PATH="$(dirname "${acorn:-/usr/share/nodejs/acorn}")"
fi

emcmake cmake -S "$root" -B "$work/wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQVX_BENCHMARKS=OFF >"$work/wasm-configure.log" 2>&1 || { cat "$work/wasm-configure.log" >&2; exit 1; }
cmake --build "$work/wasm" -j"$jobs" --target qvx_web

# three.js, as the lockfile pins it; installed again only when that changes.
mkdir -p "$work/npm"
if ! cmp -s "$root/web/package-lock.json" "$work/npm/package-lock.json" || [ ! -d "$work/npm/node_modules/three" ]; then
  cp "$root/web/package.json" "$root/web/package-lock.json" "$work/npm/"
  (cd "$work/npm" && npm ci --no-audit --no-fund --loglevel=error)
fi
three="$work/npm/node_modules/three"

rm -rf "$out"
mkdir -p "$out/lib/three/addons/loaders" "$out/lib/three/addons/utils" "$out/models"
cp "$root/web/index.html" "$root/web/page.js" "$root/web/models.js" "$root/web/style.css" "$out/"
cp "$work/wasm/web/qvx.js" "$work/wasm/web/qvx.wasm" "$out/"
cp "$three/build/three.core.js" "$out/lib/three/"
cp "$three/LICENSE" "$out/lib/three/LICENSE.txt"
for loader in OBJLoader STLLoader PLYLoader; do
  cp "$three/examples/jsm/loaders/$loader.js" "$out/lib/three/addons/loaders/"
done
cp "$three/examples/jsm/utils/BufferGeometryUtils.js" "$out/lib/three/addons/utils/"
python3 "$root/tools/make_web_models.py" "$out/models"
echo "build-web: the page is in $out (serve it with tools/serve-web.sh $out)" >&2
