#!/usr/bin/env bash
# The Echo Test beside its floor, under one X server, each against a virtual
# device of its own in echo mode, both at once so that whatever else the
# machine does weighs on both alike: each program's CPU (the scheduler's
# nanoseconds) and wake-ups (context switches) over SECONDS, and the ratio.
# Usage: bench/floor.sh BUILD-DIR [SECONDS] [ROUNDS]   (DISPLAY must be set)
set -euo pipefail
build=$1 seconds=${2:-30} rounds=${3:-2}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; cat "$work/floor.err" >&2; rm -rf "$work"' EXIT
points=$(dirname "$0")/../tests/x11/window-points
# A device of its own for each program; its folder on standard output.
device() {
  "$build/bin/portbench-vdevice" echo > "$work/$1.log" 2>&1 &
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/$1.log" && break; sleep 0.05; done
  sed -n 's/^PORTBENCH_PORTS=//p' "$work/$1.log" | head -n1
}
floor_ports=$(device floor)
app_ports=$(device app)

# Over every thread of the process (the X connection's included).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{n += $1} END {print n}'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ {n += $2} END {print n}'; }
# "ns wake-ups" that process $1 spends over the measuring time.
measure() {
  local c0 w0
  c0=$(cpu_ns "$1"); w0=$(wakeups "$1")
  sleep "$seconds"
  echo "$(( $(cpu_ns "$1") - c0 )) $(( $(wakeups "$1") - w0 ))"
}
window_of() {
  local win=
  for _ in $(seq 400); do
    win=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1) && [ -n "$win" ] && break
    sleep 0.05
  done
  echo "$win"
}
click() { xdotool mousemove --window "$1" $(awk -v n="$2" '$1 == n { print $2, $3 }' "$points") click 1; sleep 0.2; }

for round in $(seq "$rounds"); do
  PORTBENCH_PORTS=$floor_ports "$build/bench/bench_echo_floor" 2>>"$work/floor.err" &
  floor=$!
  window_of "$floor" >/dev/null
  PORTBENCH_PORTS=$app_ports "$build/bin/portbench" 2>/dev/null &
  app=$!
  win=$(window_of "$app")
  click "$win" echo-radio; click "$win" connect
  sleep 2
  measure "$floor" > "$work/floor.m" &
  measure "$app" > "$work/app.m"
  wait %%
  read -r floor_ns floor_wake < "$work/floor.m"
  read -r app_ns app_wake < "$work/app.m"
  click "$win" connect
  "$build/tests/x11-wmclose" "$win"; wait "$app" || true
  kill "$floor"; wait "$floor" 2>/dev/null || true

  awk -v s="$seconds" -v fn="$floor_ns" -v fw="$floor_wake" -v an="$app_ns" -v aw="$app_wake" -v r="$round" 'BEGIN {
    printf "| Echo Test against its floor, round %d, %d s | floor %.2f%% of a core, %.0f wake-ups/s | portbench %.2f%%, %.0f wake-ups/s | %.2fx the floor |\n",
      r, s, 100 * fn / (s * 1e9), fw / s, 100 * an / (s * 1e9), aw / s, an / fn }'
done
