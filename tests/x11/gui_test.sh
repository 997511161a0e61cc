#!/usr/bin/env bash
# The built program in a real X window under Xvfb, used as a person would.
# Usage: gui_test.sh window|pairs|echo|running|locks|display BUILD-DIR
set -euo pipefail
what=$1
build=$(cd "$2" && pwd)
if [ -z "${GUI_TEST_INNER:-}" ]; then
  exec env GUI_TEST_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

app=${PORTBENCH_APP:-$build/bin/portbench}
vdevice=$build/bin/portbench-vdevice
wmclose=$build/tests/x11-wmclose
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the virtual device in mode $1 and points the program at its ports.
start_device() {
  env -u XDG_RUNTIME_DIR "$vdevice" "$1" > "$work/device.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^PORTBENCH_PORTS=' "$work/device.log" 2>/dev/null && break
    sleep 0.05
  done
  local line
  line=$(grep -m1 '^PORTBENCH_PORTS=' "$work/device.log") || fail "the virtual device did not start"
  export PORTBENCH_PORTS=${line#PORTBENCH_PORTS=}
}

start_app() {
  # As root or from a service: no runtime folder, which the window must not complain of.
  env -u XDG_RUNTIME_DIR "$app" > "$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  win=$(timeout 20 xdotool search --sync --onlyvisible --class portbench | head -n1) \
    || fail "no window appeared"
  sleep 0.3
}

click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.2; }
# A control by its name in window-points, where every driver of the window finds it.
click_at() { click $(awk -v n="$1" '$1 == n { print $2, $3 }' "$(dirname "$0")/window-points"); }
click_connect() { click_at connect; }
click_echo_radio() { click_at echo-radio; }

close_app() {
  "$wmclose" "$win"
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end when its window closed"
  wait "$app_pid" || fail "the program ended with status $?"
}

count() { grep -c "$1" "$work/device.log" || true; }
# The rules the Python rigs share (tests/rigkit), for this script too.
rigkit() { PYTHONPATH="$(dirname "$0")/.." python3 -m rigkit "$@"; }

case $what in
window)
  start_app
  geometry=$(xwininfo -id "$win")
  width=$(awk '/Width:/ {print $2}' <<<"$geometry")
  height=$(awk '/Height:/ {print $2}' <<<"$geometry")
  [ "$width" = 377 ] && [ "$height" = 277 ] || fail "window is ${width}x${height}, not 377x277"
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
  [ $((x + width / 2 - 512)) -le 2 ] && [ $((512 - x - width / 2)) -le 2 ] || fail "not centred: x=$x"
  [ $((y + height / 2 - 384)) -le 2 ] && [ $((384 - y - height / 2)) -le 2 ] || fail "not centred: y=$y"
  close_app
  echo "window: ${width}x${height} at $x,$y, closed cleanly"
  ;;
pairs)
  start_device gps-sink
  start_app
  click_connect
  sleep 3.5
  ok=$(count '^OK ')
  bad=$(count '^BAD ')
  [ "$bad" = 0 ] || fail "the device saw $bad bad sentences: $(grep -m3 '^BAD' "$work/device.log")"
  [ "$ok" -ge 6 ] && [ "$ok" -le 10 ] || fail "$ok sentences in 3.5 s, expected about two a second"
  grep -q '^OK \$GPGGA,191152.699' "$work/device.log" || fail "no GGA sentence of pair 0"
  grep -q '^OK \$GPRMC,191152.699' "$work/device.log" || fail "no RMC sentence of pair 0"
  click_connect # Disconnect
  sleep 0.5
  before=$(count '^OK ')
  sleep 2
  after=$(count '^OK ')
  [ "$before" = "$after" ] || fail "sentences went on after Disconnect ($before, then $after)"
  close_app
  echo "pairs: $ok valid sentences in 3.5 s, none after Disconnect"
  ;;
echo)
  start_device echo
  start_app
  click_echo_radio
  click_connect
  sleep 3
  click_connect # Disconnect
  sleep 1.2
  probes=$(grep '^probes: ' "$work/device.log" | tail -n1 | awk '{print $2}')
  [ -n "$probes" ] && [ "$probes" -ge 15 ] || fail "only ${probes:-no} probes echoed in 3 s"
  close_app
  echo "echo: $probes probes echoed in about 3 s"
  ;;
running)
  # Closing the window while either test runs ends the program cleanly.
  start_device echo
  for test in echo pairs; do
    start_app
    [ "$test" = echo ] && click_echo_radio
    click_connect
    sleep 1.5
    close_app
    # Qt's own complaints (a timer or notifier torn down wrongly) would show here.
    rigkit qt-warnings "$work/app.log" || fail "Qt complained on the way out ($test)"
    grep -h 'QStandardPaths' "$work/app.log" "$work/device.log" && fail "a runtime-folder remark ($test)"
  done
  echo "running: closing the window mid-run ends the program cleanly, in both tests"
  ;;
locks)
  # Both ports carry our UUCP lock while a run is on; closing the window and
  # SIGTERM both take the locks away.
  start_device echo
  locks=()
  for n in 9 7; do
    dev=$(readlink -f "$PORTBENCH_PORTS/com$n")
    locks+=("$(rigkit lock-file "$dev")")
  done
  held() { for l in "${locks[@]}"; do [ "$(tr -d ' \n' < "$l" 2>/dev/null)" = "$app_pid" ] || return 1; done; }
  gone() { for l in "${locks[@]}"; do [ ! -e "$l" ] || return 1; done; }
  for ending in window sigterm; do
    start_app
    click_echo_radio
    click_connect
    for _ in $(seq 40); do held && break; sleep 0.05; done
    held || fail "no lock of process $app_pid on ${locks[*]} while testing"
    if [ "$ending" = window ]; then
      close_app
    else
      kill -TERM "$app_pid"
      wait "$app_pid" || fail "the program ended with status $? on SIGTERM"
    fi
    gone || fail "a lock stayed after the program ended by $ending: ${locks[*]}"
  done
  echo "locks: held while testing, gone after the window closed and after SIGTERM"
  ;;
display)
  # The X server goes away mid-run: the program ends, and its locks with it.
  start_device echo
  locks=()
  for n in 9 7; do locks+=("$(rigkit lock-file "$(readlink -f "$PORTBENCH_PORTS/com$n")")"); done
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "a second X server did not start"
  outer=$DISPLAY
  export DISPLAY=:$(head -n1 "$work/display")
  # Qt ends the process by exit() when its display goes: what Qt still holds
  # then is no leak of ours, under the sanitizers' leak check.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" start_app
  click_echo_radio
  click_connect
  for _ in $(seq 40); do [ "$(tr -d ' \n' < "${locks[0]}" 2>/dev/null)" = "$app_pid" ] && break; sleep 0.05; done
  [ "$(tr -d ' \n' < "${locks[0]}" 2>/dev/null)" = "$app_pid" ] || fail "no lock while testing"
  kill -TERM "$xvfb"
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program outlived its X server"
  status=0; wait "$app_pid" || status=$?
  [ "$status" = 1 ] || fail "the program ended with status $status when its X server went"
  for l in "${locks[@]}"; do [ ! -e "$l" ] || fail "a lock stayed after the X server went: $l"; done
  # A display that names no server, and xcb without a display: our words, status 1, no abort.
  export DISPLAY=$outer
  for how in "DISPLAY=:$(( $(head -n1 "$work/display") + 1 ))" "DISPLAY= QT_QPA_PLATFORM=xcb"; do
    status=0; env $how "$app" > "$work/nodisplay.log" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$how: status $status: $(tail -n2 "$work/nodisplay.log")"
    grep -q '^portbench: needs a display' "$work/nodisplay.log" || fail "$how: $(cat "$work/nodisplay.log")"
  done
  echo "display: the X server gone ends the program with its locks; no display is said plainly"
  ;;
*)
  fail "unknown test '$what'"
  ;;
esac
