#!/bin/bash
# The live window under a private X server, driven with xdotool as a user
# would drive it. Usage: live_xvfb_test.sh sample|qvx1 PROGRAM
#
#   sample: QvxSample shows its two windows, on the X screen pixel for pixel
#           as its own screenshot has them; a click on the first window's
#           system-menu box opens the drop-down, a click on Close ends the
#           program with exit code 0.
#   qvx1:   Qvx1 renders at the live pace; View 6's system-menu box and Stop
#           are clicked while it renders. At its first wait the screenshot
#           shows View 6 unfinished and View 1 as a headless run leaves it;
#           then Close is clicked the same way and the exit code is 0.
#
#   sample-scaled: the same on a 2200 x 1700 screen, where the window takes
#           scale 2 by itself: the picture is doubled pixel for pixel and
#           the clicks, in window pixels, land where they are meant to.
#
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -u

mode=${1:?mode}
program=${2:?program}
for tool in Xvfb xdotool convert compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# The X screen, and the scale the window is expected to take on it.
screen=1024x768
scale=1
if [ "$mode" = "sample-scaled" ]; then
  screen=2200x1700
  scale=2
fi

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
  if [ -n "$program_pid" ] && [ -s "$work/program.log" ]; then sed 's/^/  program: /' "$work/program.log"; fi
  exit 1
}

# A display number nobody uses; Xvfb is started by us and ended by us.
display=""
for n in $(seq 71 140); do
  if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
  Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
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
# In a sanitizer build: the libraries SDL loads under X (D-Bus, the GL
# driver) keep allocations until the process ends, which LeakSanitizer would
# report as the program's. Our own code's leaks are checked in-process by the
# host tests with SDL's dummy driver.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

window=""
# Starts the program live with the given options and waits for its window.
start_program() {
  "$program" "$@" >"$work/program.log" 2>&1 &
  program_pid=$!
  local name
  name=$(basename "$program")
  window=$(timeout 20 xdotool search --sync --name "^${name}\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window named $name appeared"
}

# A click at a desktop position, given to the SDL window in its own pixels
# (no letterbox: the window is exactly the desktop at its scale).
click() {
  xdotool mousemove --window "$window" $(( $1 * scale + scale / 2 )) $(( $2 * scale + scale / 2 ))
  sleep 0.05
  xdotool mousedown 1
  sleep 0.05
  xdotool mouseup 1
  sleep 0.2
}

wait_for_file() {
  for _ in $(seq $(( $2 * 20 ))); do
    [ -s "$1" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Waits for the program to end; sets program_status.
wait_for_exit() {
  for _ in $(seq $(( $1 * 20 ))); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid"
      program_status=$?
      program_pid=""
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not end within $1 s"
}

# "r,g,b" of one screen pixel of the X server.
screen_pixel() {
  import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
  convert "$work/now.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

# Waits until the WxH+X+Y part of the screen is no longer all black.
wait_for_drawing() {
  for _ in $(seq $(( $2 * 5 ))); do
    kill -0 "$program_pid" 2>/dev/null || return 1
    import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
    local drawn
    drawn=$(convert "$work/now.png" -crop "$1" +repage -fill white +opaque black -format "%[fx:mean>0]" info:)
    [ "$drawn" = "1" ] && return 0
    sleep 0.2
  done
  return 1
}

# Waits until a screen pixel is "r,g,b" (the screen is presented a few
# dozen times a second at most).
wait_for_pixel() {
  for _ in $(seq $(( $4 * 10 ))); do
    [ "$(screen_pixel "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# Differing pixels between the same WxH+X+Y part of two pictures.
differing_pixels() {
  convert "$1" -crop "$3" +repage "$work/a.png"
  convert "$2" -crop "$3" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | cut -d' ' -f1
}

# The system-menu drop-down opens below the box, 1 px outline, items 14 px
# high and separators 7 px; positions here are the items' centres.
case "$mode" in
  sample | sample-scaled)
    # "Sample One": frame at (40, 40), box centre (40+3+9, 40+3+9). Its menu:
    # Restore, Move, Size, Minimize, Maximize, separator, Close, ...
    start_program --screenshot "$work/first.png"
    wait_for_file "$work/first.png" 20 || fail "the program never waited for the user"
    # What X shows is exactly the desktop as composed, each pixel a
    # scale x scale square; the window is centred on the screen.
    convert "$work/first.png" -scale "$(( scale * 100 ))%" "$work/expected.png"
    screen_width=${screen%x*}
    screen_height=${screen#*x}
    window_area="$(( 1024 * scale ))x$(( 768 * scale ))+$(( (screen_width - 1024 * scale) / 2 ))+$(( (screen_height - 768 * scale) / 2 ))"
    shown=""
    for _ in $(seq 20); do
      import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
      convert "$work/shown.png" -crop "$window_area" +repage "$work/shown.png"
      shown=$(differing_pixels "$work/shown.png" "$work/expected.png" "$(( 1024 * scale ))x$(( 768 * scale ))+0+0")
      [ "$shown" = "0" ] && break
      sleep 0.1
    done
    [ "$shown" = "0" ] || fail "the X screen differs from the composed screen in $shown pixels"
    click 52 52
    wait_for_pixel $(( 130 * scale + (screen_width - 1024 * scale) / 2 )) $(( 64 * scale + (screen_height - 768 * scale) / 2 )) \
      255,255,255 5 || fail "the system-menu drop-down did not open"
    click 73 $(( 61 + 1 + 5 * 14 + 7 + 7 ))
    wait_for_exit 10
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0"
    echo "$mode: X screen equal to the composed one, menu opened by a click, Close clicked, exit code 0"
    ;;
  qvx1)
    # View 6: frame at (542, 334), client (545, 355) 256 x 256, box centre
    # (554, 346), drop-down from y = 355. Its menu while rendering: Stop,
    # Restore, Move, Minimize, separator, Close, ... The views render one
    # after the other and Stop ends the one rendering, so the click waits
    # until View 6 has begun to draw.
    "$program" --headless --screenshot "$work/reference.png" >"$work/reference.log" 2>&1 ||
      fail "the headless reference run failed: $(cat "$work/reference.log")"
    start_program --screenshot "$work/first.png"
    wait_for_drawing 256x256+545+355 90 || fail "View 6 never began to draw"
    click 554 346
    wait_for_pixel 635 358 255,255,255 5 || fail "View 6's drop-down did not open"
    click 575 $(( 355 + 1 + 7 ))
    wait_for_file "$work/first.png" 90 || fail "the program never waited for the user"
    view6=$(differing_pixels "$work/first.png" "$work/reference.png" 256x256+545+355)
    view1=$(differing_pixels "$work/first.png" "$work/reference.png" 256x256+13+71)
    echo "qvx1: View 6 differs from the finished picture in $view6 pixels, View 1 in $view1"
    [ "$view6" -gt 1000 ] 2>/dev/null || fail "Stop had no visible effect on View 6 ($view6 pixels differ)"
    [ "$view1" -eq 0 ] 2>/dev/null || fail "View 1 is not the finished picture ($view1 pixels differ)"
    click 554 346
    wait_for_pixel 635 358 255,255,255 5 || fail "View 6's drop-down did not open the second time"
    click 575 $(( 355 + 1 + 4 * 14 + 7 + 7 ))
    wait_for_exit 20
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0"
    echo "qvx1: Stop clicked while rendering, Close clicked at the end, exit code 0"
    ;;
  qvx1-two)
    # Two instances on one desktop, live and unpaced: at their first wait the
    # X screen shows both finished, exactly as a headless run of the two
    # composes them. Then a double click on the system-menu box of each
    # View 6 closes it (the first instance's View 6, box centre (554, 346),
    # lies on top; the second's, frame at (756, 484), shows once the first
    # has gone), and the run ends with exit code 0.
    "$program" --headless --instances 2 --screenshot "$work/reference.png" >"$work/reference.log" 2>&1 ||
      fail "the headless reference run failed: $(cat "$work/reference.log")"
    start_program --instances 2 --speed max --screenshot "$work/first.png"
    wait_for_file "$work/first.png" 90 || fail "the programs never waited for the user"
    both=$(differing_pixels "$work/first.png" "$work/reference.png" 1024x768+0+0)
    [ "$both" = "0" ] || fail "the live screen at the first wait differs from the headless one in $both pixels"
    shown=""
    for _ in $(seq 20); do
      import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
      shown=$(differing_pixels "$work/shown.png" "$work/reference.png" 1024x768+0+0)
      [ "$shown" = "0" ] && break
      sleep 0.1
    done
    [ "$shown" = "0" ] || fail "the X screen differs from the composed screen in $shown pixels"
    for box in "554 346" "768 496"; do
      set -- $box
      xdotool mousemove --window "$window" "$1" "$2"
      sleep 0.05
      xdotool click --repeat 2 --delay 80 1
      sleep 0.5
    done
    wait_for_exit 20
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0: $(cat "$work/program.log")"
    grep -q "instance 2) ended with exit code 0" "$work/program.log" || fail "the second instance's end was not reported"
    echo "qvx1-two: both instances live and whole at the first wait, each closed by a double click, exit code 0"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
exit 0
