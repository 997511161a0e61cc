#!/usr/bin/env bash
# The Echo Test beside its floor, under one X server, against one virtual
# device in echo mode: each program's CPU (the scheduler's nanoseconds) and
# wake-ups (context switches) over SECONDS, and their ratio to the floor's.
# Usage: bench/floor.sh BUILD-DIR [SECONDS] [ROUNDS]   (DISPLAY must be set)
set -euo pipefail
build=$1 seconds=${2:-30} rounds=${3:-2}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
points=$(dirname "$0")/../tests/x11/window-points
"$build/bin/portbench-vdevice" echo > "$work/device.log" 2>&1 &
for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/device.log" && break; sleep 0.05; done
export PORTBENCH_PORTS=$(sed -n 's/^PORTBENCH_PORTS=//p' "$work/device.log" | head -n1)

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ {n += $2} END {print n}' "/proc/$1/status"; }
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
  "$build/bench/bench_echo_floor" 2>"$work/floor.err" &
  floor=$!
  window_of "$floor" >/dev/null
  sleep 2
  read -r floor_ns floor_wake < <(measure "$floor")
  kill "$floor"; wait "$floor" 2>/dev/null || true

  "$build/bin/portbench" 2>/dev/null &
  app=$!
  win=$(window_of "$app")
  click "$win" echo-radio; click "$win" connect
  sleep 2
  read -r app_ns app_wake < <(measure "$app")
  click "$win" connect
  "$build/tests/x11-wmclose" "$win"; wait "$app" || true

  awk -v s="$seconds" -v fn="$floor_ns" -v fw="$floor_wake" -v an="$app_ns" -v aw="$app_wake" -v r="$round" 'BEGIN {
    printf "| Echo Test against its floor, round %d, %d s | floor %.2f%% of a core, %.0f wake-ups/s | portbench %.2f%%, %.0f wake-ups/s | %.2fx the floor |\n",
      r, s, 100 * fn / (s * 1e9), fw / s, 100 * an / (s * 1e9), aw / s, an / fn }'
done
