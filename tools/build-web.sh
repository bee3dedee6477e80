#!/usr/bin/env bash
# Builds the web page: both programs and the model viewer in one WebAssembly
# module, the page's script, the viewer's model reader (three.js's loaders,
# bundled and minified with esbuild, loaded only when the viewer is chosen)
# and the bundled models, into one folder that any static file server can
# serve. Every file but index.html carries a hash of its content in its name,
# so a server may let browsers keep them for good.
#
# Usage: tools/build-web.sh [OUT_DIR]     (default: build-web/page)
# Work files go next to it (OUT_DIR/../wasm, OUT_DIR/../npm). Needs Debian's
# emscripten, node-acorn and esbuild packages, and the npm registry for
# three.js (pinned by web/package-lock.json).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-web/page}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(dirname "$out")"
jobs="${QVX_WEB_JOBS:-$(nproc)}"

for tool in emcmake emcc node npm python3 esbuild; do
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

# QVX_WEB_CMAKE_ARGS: more CMake arguments for the module's build, for
# measuring its options (docs/web.md, "Cold start").
read -r -a extra <<<"${QVX_WEB_CMAKE_ARGS:-}"
emcmake cmake -S "$root" -B "$work/wasm" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQVX_BENCHMARKS=OFF "${extra[@]}" >"$work/wasm-configure.log" 2>&1 || { cat "$work/wasm-configure.log" >&2; exit 1; }
cmake --build "$work/wasm" -j"$jobs" --target qvx_web

# three.js, as the lockfile pins it; installed again only when that changes.
mkdir -p "$work/npm"
if ! cmp -s "$root/web/package-lock.json" "$work/npm/package-lock.json" || [ ! -d "$work/npm/node_modules/three" ]; then
  cp "$root/web/package.json" "$root/web/package-lock.json" "$work/npm/"
  (cd "$work/npm" && npm ci --no-audit --no-fund --loglevel=error)
fi
three="$work/npm/node_modules/three"

# name-HASH.ext: the first 10 hex digits of the content's SHA-256.
hashed() {
  local file="$1" base ext
  base="$(basename "$file")"
  ext="${base##*.}"
  echo "${base%.*}-$(sha256sum "$file" | cut -c1-10).$ext"
}

stage="$work/stage"
rm -rf "$stage"
mkdir -p "$stage"
bundle() { NODE_PATH="$work/npm/node_modules" esbuild --log-level=warning --minify --target=es2022 "$@"; }
bundle --bundle --format=esm "$root/web/model_reader.js" --outfile="$stage/model_reader.js"
reader="$(hashed "$stage/model_reader.js")"
bundle --bundle --format=esm "$root/web/models.js" --outfile="$stage/models.js" \
  --define:QVX_MODEL_READER="\"$reader\""
models="$(hashed "$stage/models.js")"
cp "$work/wasm/web/qvx.wasm" "$stage/qvx.wasm"
wasm="$(hashed "$stage/qvx.wasm")"
bundle "$work/wasm/web/qvx.js" --outfile="$stage/qvx.js"
glue="$(hashed "$stage/qvx.js")"
bundle --bundle --format=esm "$root/web/page.js" --outfile="$stage/page.js" --external:./models.js \
  --define:QVX_WASM="\"$wasm\""
sed -i "s#\./models\.js#./$models#g" "$stage/page.js"
page="$(hashed "$stage/page.js")"
bundle "$root/web/style.css" --outfile="$stage/style.css"
style="$(hashed "$stage/style.css")"
cp "$root/web/favicon.svg" "$stage/favicon.svg"
icon="$(hashed "$stage/favicon.svg")"

rm -rf "$out"
mkdir -p "$out/models"
mv "$stage/model_reader.js" "$out/$reader"
mv "$stage/models.js" "$out/$models"
mv "$stage/qvx.wasm" "$out/$wasm"
mv "$stage/qvx.js" "$out/$glue"
mv "$stage/page.js" "$out/$page"
mv "$stage/style.css" "$out/$style"
mv "$stage/favicon.svg" "$out/$icon"
sed -e "s#\"qvx\.js\"#\"$glue\"#" -e "s#\"page\.js\"#\"$page\"#" -e "s#\"style\.css\"#\"$style\"#" \
  -e "s#\"favicon\.svg\"#\"$icon\"#" "$root/web/index.html" >"$out/index.html"
cp "$three/LICENSE" "$out/three-LICENSE.txt"
python3 "$root/tools/make_web_models.py" "$out/models"
echo "build-web: the page is in $out (serve it with tools/serve-web.sh $out)" >&2
