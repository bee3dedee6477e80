#!/bin/bash
# The live window's first exposure on an X display, under a private X server
# without a window manager: runs the host's LiveWindowOnX11 tests there.
# Usage:
#   live_window_xvfb_test.sh HOST_TESTS
#
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -u

tests=${1:?host tests program}
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

source "$(dirname "$0")/xvfb_server.sh"
start_xvfb 1280x1024 "$work"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # see live_xvfb_test.sh
QVX_TEST_PRIVATE_X11=1 "$tests" --gtest_filter='LiveWindowOnX11.*' || fail "the tests on X failed"
