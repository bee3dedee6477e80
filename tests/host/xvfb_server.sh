# A private X server for one live-window test; sourced by the scripts beside
# it, which define fail() and clean up $xvfb_pid on exit.
#
#   start_xvfb WxH DIR: starts Xvfb with a WxHx24 screen (its log and display
#   number in DIR), waits until it takes connections and exports DISPLAY.
#
# Many copies of the tests may run at once (several builds, several users):
#   - Xvfb picks a free display number itself (-displayfd), atomically, and
#     writes it down only once it listens; a number chosen by the script from
#     the files in /tmp could be taken by another copy in between, and two
#     tests would then share one server.
#   - -noreset: by default the server resets itself whenever its last client
#     disconnects, and a client that connects during the reset is refused.
#     The check below is such a last client, and so is every xdotool or
#     import run while the program is not connected yet.

start_xvfb() {
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$1x24" 3>"$2/display" >"$2/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # The number is written as a whole line; waited for up to a deadline that
  # only a server gone wrong reaches.
  local until_time=$((SECONDS + 120))
  until [ "$(wc -l <"$2/display")" -ge 1 ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$2/xvfb.log")"
    [ "$SECONDS" -lt "$until_time" ] || fail "Xvfb took no connections"
    sleep 0.05
  done
  local display
  display=":$(tr -dc 0-9 <"$2/display")"
  DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 || fail "no X display could be reached at $display"
  export DISPLAY="$display"
}
