#!/bin/bash
# Fullscreen on an X display without a window manager, under a private X
# server of 1280 x 1024, driven with xdotool. Usage:
#   live_fullscreen_xvfb_test.sh toggle|start PROGRAM
#
#   toggle: the sample program starts windowed (1024 x 768, centred at
#           128, 128); Alt+Enter makes the window cover the screen with the
#           desktop centred in it, pixel for pixel as composed; Alt+Enter
#           again gives back the window as it was. Fullscreen once more, a
#           click on the first window's system-menu box opens its drop-down
#           and a click on Close ends the program with exit code 0: the
#           clicks land through the letterbox.
#   start:  the same from --fullscreen, and Alt+Enter leaves it.
#
# Exits 77 (skipped) when Xvfb, xdotool, xwininfo or ImageMagick is missing.
set -u

mode=${1:?mode}
program=${2:?program}
for tool in Xvfb xdotool xwininfo import convert compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -s "$work/program.log" ]; then sed 's/^/  program: /' "$work/program.log"; fi
  exit 1
}

# A deadline this many seconds from now, for the waits below: each waits for
# a state, looked at again and again until a deadline that only a program
# gone wrong reaches, so that a loaded machine makes the test slower, never
# failing.
deadline() { echo $((SECONDS + $1)); }

source "$(dirname "$0")/xvfb_server.sh"
start_xvfb 1280x1024 "$work"
export SDL_VIDEODRIVER=x11
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # see live_xvfb_test.sh

name=$(basename "$program")
options=()
[ "$mode" = "start" ] && options=(--fullscreen)
"$program" "${options[@]}" --screenshot "$work/first.png" >"$work/program.log" 2>&1 &
program_pid=$!
# The window, looked up again before each use: SDL may replace the first
# window of that name with another while it sets up its renderer, and a
# window not shown (yet) has no place on the screen.
window=""
find_window() {
  local found
  found=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1)
  [ -n "$found" ] && window=$found
}
until_time=$(deadline 120)
until [ -n "$window" ]; do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window appeared"
  [ "$SECONDS" -lt "$until_time" ] || fail "no window named $name appeared"
  find_window
  [ -n "$window" ] || sleep 0.1
done

# Waits until the window's geometry, as X has it, is $1 ("WxH+X+Y"), for at
# most $2 seconds.
wait_for_geometry() {
  local now="" until_time
  until_time=$(deadline "$2")
  while :; do
    find_window
    now=$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *-geometry \([0-9x+-]*\).*/\1/p')
    [ "$now" = "$1" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$until_time" ] || break
    sleep 0.05
  done
  echo "geometry $now, expected $1"
  return 1
}

# Waits until the 1024x768 part of the screen at $1 ("+X+Y") is the
# composed screen of the first wait, pixel for pixel.
wait_for_picture_at() {
  local differing="" until_time
  until_time=$(deadline 60)
  while :; do
    import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
    convert "$work/shown.png" -crop "1024x768$1" +repage "$work/part.png"
    differing=$(compare -metric AE "$work/part.png" "$work/first.png" null: 2>&1 | cut -d' ' -f1)
    [ "$differing" = "0" ] && return 0
    [ "$SECONDS" -lt "$until_time" ] || break
    sleep 0.1
  done
  echo "$differing pixels differ at $1"
  return 1
}

wait_for_file() {
  local until_time
  until_time=$(deadline "$2")
  until [ -s "$1" ]; do
    kill -0 "$program_pid" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$until_time" ] || return 1
    sleep 0.05
  done
}

screen_pixel() {
  import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
  convert "$work/now.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

wait_for_pixel() {
  local until_time
  until_time=$(deadline "$4")
  until [ "$(screen_pixel "$1" "$2")" = "$3" ]; do
    [ "$SECONDS" -lt "$until_time" ] || return 1
    sleep 0.1
  done
}

# Alt+Enter, typed with the pointer over the window (without a window
# manager the keyboard follows the pointer).
alt_enter() {
  xdotool mousemove 640 512
  xdotool key alt+Return
}

# A click at a screen position.
click() {
  xdotool mousemove "$1" "$2"
  xdotool mousedown 1
  xdotool mouseup 1
}

wait_for_file "$work/first.png" 120 || fail "the program never waited for the user"
windowed=1024x768+128+128
fullscreen=1280x1024+0+0
if [ "$mode" = "toggle" ]; then
  wait_for_geometry "$windowed" 60 || fail "the window did not start at $windowed"
  wait_for_picture_at +128+128 || fail "the windowed picture is not the composed screen"
  alt_enter
  wait_for_geometry "$fullscreen" 60 || fail "Alt+Enter did not make the window cover the screen"
  wait_for_picture_at +128+128 || fail "the fullscreen picture is not centred on the screen"
  alt_enter
  wait_for_geometry "$windowed" 60 || fail "Alt+Enter did not give the window back"
  wait_for_picture_at +128+128 || fail "the picture is not mended after leaving fullscreen"
  alt_enter
fi
wait_for_geometry "$fullscreen" 60 || fail "the window does not cover the screen"
wait_for_picture_at +128+128 || fail "the fullscreen picture is not centred on the screen"
if [ "$mode" = "start" ]; then
  alt_enter
  wait_for_geometry "$windowed" 60 || fail "Alt+Enter did not leave --fullscreen for the window"
  wait_for_picture_at +128+128 || fail "the picture is not right after leaving --fullscreen"
  alt_enter
  wait_for_geometry "$fullscreen" 60 || fail "Alt+Enter did not go back to fullscreen"
fi
# "Sample One": its system-menu box at desktop (52, 52); its drop-down's
# Close item at (73, 61 + 1 + 5 * 14 + 7 + 7); all shifted by the letterbox.
click $(( 128 + 52 )) $(( 128 + 52 ))
wait_for_pixel $(( 128 + 130 )) $(( 128 + 64 )) 255,255,255 60 || fail "the click did not open the drop-down"
click $(( 128 + 73 )) $(( 128 + 61 + 1 + 5 * 14 + 7 + 7 ))
until_time=$(deadline 60)
while kill -0 "$program_pid" 2>/dev/null && [ "$SECONDS" -lt "$until_time" ]; do sleep 0.05; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after Close"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit code $status, expected 0"
echo "$mode: fullscreen covers the screen with the desktop centred, Alt+Enter gives the window back, clicks land, exit code 0"
exit 0
