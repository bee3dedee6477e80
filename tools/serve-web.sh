#!/usr/bin/env bash
# Serves the built page on the loopback address (nothing else can reach it).
# Usage: tools/serve-web.sh [DIR] [PORT]   defaults: build-web/page, 8080
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-web/page}"
port="${2:-8080}"
if [ ! -f "$dir/index.html" ]; then
  echo "serve-web: $dir/index.html not found: build the page first (tools/build-web.sh)" >&2
  exit 2
fi
exec node "$root/tools/serve-web.mjs" "$dir" "$port"
