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
#   render-viewer: qvx-render --live on a small model. The first picture is
#           on the screen as a headless run writes it; a drag with the mouse
#           turns the model and the wheel brings it nearer, each drawn again
#           to its end; key 1 draws the wire frame; the system-menu box and
#           Close end the program with exit code 0.
#
#   sample-scaled: the same on a 2200 x 1700 screen, where the window takes
#           scale 2 by itself: the picture is doubled pixel for pixel and
#           the clicks, in window pixels, land where they are meant to.
#
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
#
# Every wait is for a state (a window, a file, a pixel, the program's end),
# looked at again and again until a deadline that only a program gone wrong
# reaches: a loaded machine makes the test slower, never failing.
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
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    kill -CONT "$program_pid" 2>/dev/null  # a stopped program takes the signal only once it goes on
    # A program that has not ended 10 s after SIGTERM is killed.
    local until_time=$((SECONDS + 10))
    while kill -0 "$program_pid" 2>/dev/null && [ "$SECONDS" -lt "$until_time" ]; do sleep 0.1; done
    kill -KILL "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -n "$program_pid" ] && [ -s "$work/program.log" ]; then sed 's/^/  program: /' "$work/program.log"; fi
  exit 1
}

# A deadline this many seconds from now, for the waits below.
deadline() { echo $((SECONDS + $1)); }

# Xvfb is started by us and ended by us (tests/host/xvfb_server.sh).
source "$(dirname "$0")/xvfb_server.sh"
start_xvfb "$screen" "$work"
export SDL_VIDEODRIVER=x11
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
  # Looked for again and again until it is on the screen: one search can
  # fail, for instance when a window it looks at goes away meanwhile, and a
  # window of that name that is not shown (yet) takes no clicks.
  local until_time
  until_time=$(deadline 120)
  window=""
  until [ -n "$window" ]; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid"
      fail "the program ended (exit code $?) before its window appeared on $DISPLAY"
    fi
    [ "$SECONDS" -lt "$until_time" ] || fail "no window named $name appeared"
    window=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || sleep 0.1
  done
}

# The window is looked up again before it is used: SDL may replace the
# first window of that name with another while it sets up its renderer.
refresh_window() {
  local found
  found=$(xdotool search --onlyvisible --name "^$(basename "$program")\$" 2>/dev/null | head -n 1)
  [ -n "$found" ] && window=$found
}

# A click at a desktop position, given to the SDL window in its own pixels
# (no letterbox: the window is exactly the desktop at its scale). The X
# server queues the events in order for the program, which takes them at
# its next look, even when it is stopped meanwhile.
click() {
  refresh_window
  xdotool mousemove --window "$window" $(( $1 * scale + scale / 2 )) $(( $2 * scale + scale / 2 ))
  xdotool mousedown 1
  xdotool mouseup 1
}

# Waits until the file $1 exists and is not empty, while the program runs.
wait_for_file() {
  local until_time
  until_time=$(deadline "$2")
  until [ -s "$1" ]; do
    kill -0 "$program_pid" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$until_time" ] || return 1
    sleep 0.05
  done
}

# Waits up to $1 seconds for the program to end.
wait_for_exit_or_not() {
  local until_time
  until_time=$(deadline "$1")
  while kill -0 "$program_pid" 2>/dev/null && [ "$SECONDS" -lt "$until_time" ]; do sleep 0.05; done
}

# Waits for the program to end; sets program_status.
wait_for_exit() {
  local until_time
  until_time=$(deadline "$1")
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$until_time" ] || fail "the program did not end within $1 s"
    sleep 0.05
  done
  wait "$program_pid"
  program_status=$?
  program_pid=""
}

# "r,g,b" of one screen pixel of the X server.
screen_pixel() {
  import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
  convert "$work/now.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

# 1 when the WxH+X+Y part of picture $1 holds only greys (black to white).
grey_only() {
  convert "$1" -crop "$2" +repage -colorspace HSL -channel G -separate +channel -format "%[fx:maxima==0]" info:
}

# Waits until a screen pixel is "r,g,b" (the screen is presented a few
# dozen times a second at most).
wait_for_pixel() {
  local until_time
  until_time=$(deadline "$4")
  until [ "$(screen_pixel "$1" "$2")" = "$3" ]; do
    [ "$SECONDS" -lt "$until_time" ] || return 1
    sleep 0.1
  done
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
    wait_for_file "$work/first.png" 120 || fail "the program never waited for the user"
    # What X shows is exactly the desktop as composed, each pixel a
    # scale x scale square; the window is centred on the screen.
    convert "$work/first.png" -scale "$(( scale * 100 ))%" "$work/expected.png"
    screen_width=${screen%x*}
    screen_height=${screen#*x}
    window_area="$(( 1024 * scale ))x$(( 768 * scale ))+$(( (screen_width - 1024 * scale) / 2 ))+$(( (screen_height - 768 * scale) / 2 ))"
    # The screen is presented soon after the wait begins.
    shown=""
    until_time=$(deadline 60)
    while :; do
      import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
      convert "$work/shown.png" -crop "$window_area" +repage "$work/shown.png"
      shown=$(differing_pixels "$work/shown.png" "$work/expected.png" "$(( 1024 * scale ))x$(( 768 * scale ))+0+0")
      [ "$shown" = "0" ] || [ "$SECONDS" -ge "$until_time" ] && break
      sleep 0.1
    done
    [ "$shown" = "0" ] || fail "the X screen differs from the composed screen in $shown pixels"
    click 52 52
    wait_for_pixel $(( 130 * scale + (screen_width - 1024 * scale) / 2 )) $(( 64 * scale + (screen_height - 768 * scale) / 2 )) \
      255,255,255 60 || fail "the system-menu drop-down did not open"
    click 73 $(( 61 + 1 + 5 * 14 + 7 + 7 ))
    wait_for_exit 60
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0"
    echo "$mode: X screen equal to the composed one, menu opened by a click, Close clicked, exit code 0"
    ;;
  qvx1)
    # View 6: frame at (542, 334), client (545, 355) 256 x 256, box centre
    # (554, 346), drop-down from y = 355. Its menu while rendering: Stop,
    # Restore, Move, Minimize, separator, Close, ... The views render one
    # after the other (View 4 at (13, 355), View 5 at (279, 355), then
    # View 6); then the colours of the shaded Views 4 to 6 are counted and
    # restored, one View after the other. Stop ends the work on the View
    # under way, which keeps what it shows then.
    #
    # An open menu holds the program in its loop, so the screen shown with
    # the drop-down is where the program is. Once View 1 is done, the box is
    # clicked again and again (the menu closed in between by a click on the
    # bare desktop, and the program let go on for a moment) until the screen
    # with the drop-down shows View 6 begun and its colours not yet restored
    # (View 6 is restored last); then Stop is chosen.
    "$program" --headless --screenshot "$work/reference.png" >"$work/reference.log" 2>&1 ||
      fail "the headless reference run failed: $(cat "$work/reference.log")"
    # The program's own desktop is on the screen: View 1 is done and as it
    # ends (not a window not yet drawn, white or whatever X left there).
    view1_done() {
      [ -s "$work/first.png" ] && fail "the program waited for the user before View 6 was seen drawing"
      [ "$(differing_pixels "$work/now.png" "$work/reference.png" 256x256+13+71)" = "0" ]
    }
    start_program --screenshot "$work/first.png"
    # The program goes on only for moments between looks at the screen.
    until_time=$(deadline 600)
    while :; do
      kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
      kill -STOP "$program_pid"
      import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
      view1_done && break
      [ "$SECONDS" -lt "$until_time" ] || fail "View 1 was never seen done"
      kill -CONT "$program_pid"
      sleep 1
    done
    looks=0
    click 554 346
    kill -CONT "$program_pid"
    while :; do
      [ -s "$work/first.png" ] && fail "the program waited for the user before View 6 was seen drawing"
      # A click that went astray is made again, with the program stopped and
      # the screen showing no drop-down.
      tries=1
      until wait_for_pixel 635 358 255,255,255 60; do
        [ "$tries" -lt 5 ] || fail "View 6's drop-down did not open"
        kill -STOP "$program_pid"
        [ "$(screen_pixel 635 358)" = "255,255,255" ] || click 554 346
        kill -CONT "$program_pid"
        tries=$((tries + 1))
      done
      import -window root "$work/held.png" 2>/dev/null || fail "import could not read the screen"
      looks=$((looks + 1))
      # Below the drop-down, View 6 as the program holds it.
      black=$(convert "$work/held.png" -crop 256x150+545+461 +repage -fill white +opaque black \
        -format "%[fx:int((1-mean)*w*h+0.5)]" info:)
      [ "$(grey_only "$work/held.png" 256x150+545+461)" = "1" ] ||
        fail "View 6's colours were restored before it was seen drawing"
      [ "$black" -lt $((256 * 150)) ] && break
      # The moments are longer while View 5, just before View 6, has not begun.
      moment=0.2
      [ "$(convert "$work/held.png" -crop 256x256+279+355 +repage -fill white +opaque black -format "%[fx:mean]" info:)" = "0" ] &&
        moment=1
      # A click on the bare desktop closes the drop-down. The program goes on
      # only for moments while the screen is looked at with the program
      # stopped, until it shows the drop-down closed; the next click on the
      # box is then made before the program goes on again.
      kill -STOP "$program_pid"
      click 1010 300
      until_time=$(deadline 300)
      until [ "$(screen_pixel 635 358)" = "0,0,0" ]; do
        [ "$SECONDS" -lt "$until_time" ] || fail "View 6's drop-down did not close"
        kill -CONT "$program_pid"
        sleep "$moment"
        kill -STOP "$program_pid"
      done
      click 554 346
      kill -CONT "$program_pid"
    done
    click 575 $(( 355 + 1 + 7 ))
    wait_for_file "$work/first.png" 600 || fail "the program never waited for the user"
    view1=$(differing_pixels "$work/first.png" "$work/reference.png" 256x256+13+71)
    shaded=""
    for view in 13 279 545; do
      shaded="$shaded $(differing_pixels "$work/first.png" "$work/reference.png" 256x256+$view+355)"
    done
    read -r view4 view5 view6 <<<"$shaded"
    echo "qvx1: Stop chosen at look $looks; Views 4, 5, 6 differ from the finished picture in $view4, $view5, $view6 pixels, View 1 in $view1"
    # Held while View 6 draws, as nearly always, Stop leaves View 6 part
    # drawn; held later, while colours are counted or restored, it leaves
    # the View it stopped without its true colours, or with some of them.
    [ "$((view4 + view5 + view6))" -gt 1000 ] 2>/dev/null || fail "Stop had no visible effect"
    [ "$view1" -eq 0 ] 2>/dev/null || fail "View 1 is not the finished picture ($view1 pixels differ)"
    # At the end the program waits for the user: a click that went astray
    # is made again.
    tries=0
    while kill -0 "$program_pid" 2>/dev/null; do
      [ "$tries" -lt 5 ] || fail "the program did not end when Close was clicked"
      tries=$((tries + 1))
      if [ "$(screen_pixel 635 358)" != "255,255,255" ]; then
        click 554 346
        wait_for_pixel 635 358 255,255,255 60 || continue
      fi
      click 575 $(( 355 + 1 + 4 * 14 + 7 + 7 ))
      wait_for_exit_or_not 60
    done
    wait_for_exit 60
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
    # The screen is presented soon after the wait begins.
    shown=""
    until_time=$(deadline 60)
    while :; do
      import -window root "$work/shown.png" 2>/dev/null || fail "import could not read the screen"
      shown=$(differing_pixels "$work/shown.png" "$work/reference.png" 1024x768+0+0)
      [ "$shown" = "0" ] || [ "$SECONDS" -ge "$until_time" ] && break
      sleep 0.1
    done
    [ "$shown" = "0" ] || fail "the X screen differs from the composed screen in $shown pixels"
    # A double click is two clicks close in time as the program takes them:
    # both are made while the program is stopped, so that it takes them at
    # one look however slowly the clicks come on a loaded machine.
    double_click() {
      refresh_window
      kill -STOP "$program_pid"
      xdotool mousemove --window "$window" "$1" "$2"
      xdotool click --repeat 2 --delay 80 1
      kill -CONT "$program_pid"
    }
    double_click 554 346
    # The second instance's box, which the first's View 6 covers in the
    # reference, shows once the first has gone (the first's drop-down, if
    # drawn meanwhile, ends far to the left of it).
    until_time=$(deadline 60)
    until import -window root "$work/shown.png" 2>/dev/null &&
      [ "$(differing_pixels "$work/shown.png" "$work/reference.png" 18x18+759+487)" != "0" ]; do
      kill -0 "$program_pid" 2>/dev/null || fail "the program ended before the second View 6 was closed"
      [ "$SECONDS" -lt "$until_time" ] || fail "the first instance's View 6 did not close"
      sleep 0.1
    done
    double_click 768 496
    wait_for_exit 120
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0: $(cat "$work/program.log")"
    grep -q "instance 2) ended with exit code 0" "$work/program.log" || fail "the second instance's end was not reported"
    echo "qvx1-two: both instances live and whole at the first wait, each closed by a double click, exit code 0"
    ;;
  render-viewer)
    # The View: frame at (10, 50), client 200 x 200 at (13, 71), caption
    # from (13, 53). An octahedron, seen from three-quarters above.
    printf 'v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\nf 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n' \
      >"$work/model.obj"
    "$program" "$work/model.obj" --size 200x200 -o "$work/reference.png" >"$work/reference.log" 2>&1 ||
      fail "the headless reference run failed: $(cat "$work/reference.log")"
    convert "$work/reference.png" -type TrueColor "PNG24:$work/reference.png"
    client=200x200+13+71
    caption=200x18+13+53
    view_now() {
      import -window root "$work/now.png" 2>/dev/null || fail "import could not read the screen"
      convert "$work/now.png" -crop "$client" +repage "PNG24:$work/client.png"
      convert "$work/now.png" -crop "$caption" +repage "PNG24:$work/caption.png"
    }
    same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" = "0" ]; }
    # Waits until the View shows a finished picture (the caption as `done`
    # has it) other than `before`, and keeps it as `after`.
    wait_for_picture() {
      local until_time
      until_time=$(deadline 60)
      while :; do
        view_now
        if same "$work/caption.png" "$work/done.png" && ! same "$work/client.png" "$1"; then
          cp "$work/client.png" "$2"
          return 0
        fi
        [ "$SECONDS" -lt "$until_time" ] || return 1
        sleep 0.1
      done
    }
    start_program "$work/model.obj" --size 200x200 --live --speed max
    until_time=$(deadline 60)
    until view_now; same "$work/client.png" "$work/reference.png"; do
      [ "$SECONDS" -lt "$until_time" ] || fail "the first picture never showed as the headless run draws it"
      sleep 0.1
    done
    # Its caption then names the mode and the keys: that title, longer than
    # the mode's name alone, reaches the left part of the caption. Later
    # pictures in Phong mode end with the same caption.
    until_time=$(deadline 60)
    until [ "$(convert "$work/caption.png" -crop 20x14+33+2 -colorspace Gray -format "%[fx:maxima>0.9]" info:)" = "1" ]; do
      [ "$SECONDS" -lt "$until_time" ] || fail "the caption never named the viewer's keys"
      sleep 0.1
      view_now
    done
    cp "$work/caption.png" "$work/done.png"
    cp "$work/client.png" "$work/first.png"
    refresh_window
    xdotool mousemove --window "$window" 113 171 mousedown 1
    for x in 123 133 143 153; do xdotool mousemove --window "$window" "$x" 176; done
    xdotool mouseup 1
    wait_for_picture "$work/first.png" "$work/turned.png" || fail "the drag drew no new picture"
    lit() { convert "$1" -colorspace Gray -threshold 1% -format "%[fx:int(mean*w*h)]" info:; }
    xdotool mousemove --window "$window" 113 171 click 4 click 4
    wait_for_picture "$work/turned.png" "$work/near.png" || fail "the wheel drew no new picture"
    [ "$(lit "$work/near.png")" -gt "$(lit "$work/turned.png")" ] || fail "the wheel did not bring the model nearer"
    xdotool key 1
    until_time=$(deadline 60)
    until view_now; ! same "$work/caption.png" "$work/done.png" && [ "$(grey_only "$work/client.png" 200x200+0+0)" = "1" ] &&
      [ "$(lit "$work/client.png")" -gt 100 ]; do
      [ "$SECONDS" -lt "$until_time" ] || fail "key 1 did not draw the wire frame"
      sleep 0.1
    done
    click 22 62
    wait_for_pixel 100 74 255,255,255 60 || fail "the system-menu drop-down did not open"
    click 45 142
    wait_for_exit 60
    [ "$program_status" -eq 0 ] || fail "exit code $program_status, expected 0: $(cat "$work/program.log")"
    echo "render-viewer: first picture as headless, drag and wheel drew it again, key 1 the wire frame, Close, exit code 0"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
exit 0
