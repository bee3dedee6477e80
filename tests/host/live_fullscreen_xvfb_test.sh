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

display=""
for n in $(seq 141 210); do
  if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
    display=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
[ -n "$display" ] || fail "no X display could be started"
export DISPLAY="$display" SDL_VIDEODRIVER=x11
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # see live_xvfb_test.sh

name=$(basename "$program")
options=()
[ "$mode" = "start" ] && options=(--fullscreen)
"$program" "${options[@]}" --screenshot "$work/first.png" >"$work/program.log" 2>&1 &
program_pid=$!
window=$(timeout 20 xdotool search --sync --name "^${name}\$" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window named $name appeared"

# Polls (20 times a second, for at most $2 seconds) until the window's
# geometry, as X has it, is $1 ("WxH+X+Y").
wait_for_geometry() {
  local now=""
  for _ in $(seq $(( $2 * 20 ))); do
    now=$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *-geometry \([0-9x+-]*\).*/\1/p')
    [ "$now" = "$1" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  echo "geometry $now, expected $1"
  return 1
}

# Polls until the 1024x768 part of the screen at $1 ("+X+Y") is the composed
# screen of the first wait, pixel for pixel.
wait_for_picture_at() {
  local differing=""
  for _ in $(seq 40); do
    import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
    convert "$work/shown.png" -crop "1024x768$1" +repage "$work/part.png"
    differing=$(compare -metric AE "$work/part.png" "$work/first.png" null: 2>&1 | cut -d' ' -f1)
    [ "$differing" = "0" ] && return 0
    sleep 0.1
  done
  echo "$differing pixels differ at $1"
  return 1
}

wait_for_file() {
  for _ in $(seq $(( $2 * 20 ))); do
    [ -s "$1" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

screen_pixel() {
  import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
  convert "$work/now.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

wait_for_pixel() {
  for _ in $(seq $(( $4 * 10 ))); do
    [ "$(screen_pixel "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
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

wait_for_file "$work/first.png" 20 || fail "the program never waited for the user"
windowed=1024x768+128+128
fullscreen=1280x1024+0+0
if [ "$mode" = "toggle" ]; then
  wait_for_geometry "$windowed" 10 || fail "the window did not start at $windowed"
  wait_for_picture_at +128+128 || fail "the windowed picture is not the composed screen"
  alt_enter
  wait_for_geometry "$fullscreen" 10 || fail "Alt+Enter did not make the window cover the screen"
  wait_for_picture_at +128+128 || fail "the fullscreen picture is not centred on the screen"
  alt_enter
  wait_for_geometry "$windowed" 10 || fail "Alt+Enter did not give the window back"
  wait_for_picture_at +128+128 || fail "the picture is not mended after leaving fullscreen"
  alt_enter
fi
wait_for_geometry "$fullscreen" 10 || fail "the window does not cover the screen"
wait_for_picture_at +128+128 || fail "the fullscreen picture is not centred on the screen"
if [ "$mode" = "start" ]; then
  alt_enter
  wait_for_geometry "$windowed" 10 || fail "Alt+Enter did not leave --fullscreen for the window"
  wait_for_picture_at +128+128 || fail "the picture is not right after leaving --fullscreen"
  alt_enter
  wait_for_geometry "$fullscreen" 10 || fail "Alt+Enter did not go back to fullscreen"
fi
# "Sample One": its system-menu box at desktop (52, 52); its drop-down's
# Close item at (73, 61 + 1 + 5 * 14 + 7 + 7); all shifted by the letterbox.
click $(( 128 + 52 )) $(( 128 + 52 ))
wait_for_pixel $(( 128 + 130 )) $(( 128 + 64 )) 255,255,255 5 || fail "the click did not open the drop-down"
click $(( 128 + 73 )) $(( 128 + 61 + 1 + 5 * 14 + 7 + 7 ))
for _ in $(seq 200); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after Close"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit code $status, expected 0"
echo "$mode: fullscreen covers the screen with the desktop centred, Alt+Enter gives the window back, clicks land, exit code 0"
exit 0
