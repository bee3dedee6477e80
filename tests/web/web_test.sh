#!/usr/bin/env bash
# The web page in a real browser: builds the page, serves it on the loopback
# address, and drives Debian's chromium headless through puppeteer-core
# (web_test.mjs). Exits 77 (skipped) with the reason when emscripten, node
# or chromium is missing.
#
# Usage: web_test.sh SOURCE_DIR BINARY_DIR QVX1 QVXDEMO2
set -euo pipefail
src="$1"
bin="$2"
qvx1="$3"
qvxdemo2="$4"
chromium="${QVX_CHROMIUM:-/usr/bin/chromium}"
skip() { echo "SKIPPED: $*"; exit 77; }
command -v emcc >/dev/null || skip "emcc not found (Debian package emscripten)"
command -v node >/dev/null && command -v npm >/dev/null || skip "node or npm not found"
[ -x "$chromium" ] || skip "no chromium at $chromium (Debian package chromium)"

work="$bin/web-test"
mkdir -p "$work"
echo "== building the page" >&2
if ! QVX_WEB_JOBS="${QVX_WEB_JOBS:-4}" "$src/tools/build-web.sh" "$work/page" >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  exit 1
fi

# The driver, as tests/web/package-lock.json pins it; no browser download.
export PUPPETEER_SKIP_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_HEADLESS_SHELL_DOWNLOAD=1
driver="$work/driver"
mkdir -p "$driver"
if ! cmp -s "$src/tests/web/package-lock.json" "$driver/package-lock.json" || [ ! -d "$driver/node_modules" ]; then
  cp "$src/tests/web/package.json" "$src/tests/web/package-lock.json" "$driver/"
  (cd "$driver" && npm ci --no-audit --no-fund --loglevel=error)
fi
cp "$src/tests/web/web_test.mjs" "$driver/"

"$qvx1" --headless --screenshot "$work/qvx1-native.png"
"$qvxdemo2" --headless --stop-after 20000 --screenshot "$work/qvxdemo2-stopped-native.png"

node "$src/tools/serve-web.mjs" "$work/page" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 600); do  # until the server says where it listens (or has died)
  url="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/server.log" || true)"
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the server did not start" >&2; exit 1; }

cd "$driver"
QVX_WEB_URL="$url" QVX_NATIVE_PNG="$work/qvx1-native.png" QVX_NATIVE_STOPPED_PNG="$work/qvxdemo2-stopped-native.png" \
  QVX_PAGE_DIR="$work/page" QVX_CHROMIUM="$chromium" \
  node --test-reporter=tap web_test.mjs
