#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, in the same run: the
# programs' sizes, the companion's start (--version, the median of 9), and
# the Echo Test's cycle against its floor, each companion against a virtual
# device of its own that times every probe on the wire.
# The Windows build is run under the loader of its own architecture.
# Usage: bench/wine.sh LINUX-BUILD WINDOWS-BUILD [SECONDS]
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/wine.sh"
linux=$(realpath "$1") windows=$(realpath "$2") seconds=${3:-20}
if python3 "$(dirname "$0")/../tests/windows/check_pe.py" --cpu x86-64 "$windows/bin/portbench-cli.exe" >/dev/null; then
  wine_use win64
else
  wine_use win32
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'kill $(jobs -p) 2>/dev/null || true; wineserver -k 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
timeout 180 "$WINELOADER" wineboot -i >/dev/null 2>&1
timeout 60 wineserver -w

size() { stat -c %s "$1" | awk '{printf "%.2f MB", $1 / 1e6}'; }
echo "| portbench.exe | $(size "$windows/bin/portbench.exe") | portbench-cli.exe | $(size "$windows/bin/portbench-cli.exe") | statically linked |"
echo "| portbench (Linux) | $(size "$linux/bin/portbench") | portbench-cli (Linux) | $(size "$linux/bin/portbench-cli") | Qt 6 shared |"

# Milliseconds of one start to exit, the median of 9.
start_ms() {
  for _ in $(seq 9); do
    local t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    echo $(( ($(date +%s%N) - t0) / 1000000 ))
  done | sort -n | sed -n 5p
}
echo "| companion start, median of 9 | Linux $(start_ms "$linux/bin/portbench-cli" --version) ms | Wine $(start_ms "$WINELOADER" "$windows/bin/portbench-cli.exe" --version) ms |"

cycle() { # NAME COMMAND...: the Echo Test for SECONDS against a timed device
  local name=$1; shift
  mkdir -p "$work/$name"
  "$linux/bin/portbench-vdevice" --dir "$work/$name" --timing "$work/$name.timing" echo > "$work/$name.log" 2>&1 &
  local device=$!
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/$name.log" && break; sleep 0.05; done
  ln -sfn "$work/$name/com9" "$WINEPREFIX/dosdevices/com9"
  ln -sfn "$work/$name/com7" "$WINEPREFIX/dosdevices/com7"
  PORTBENCH_PORTS=$work/$name "$@" echo --duration "$seconds" > /dev/null 2>&1 || true
  kill "$device"; wait "$device" 2>/dev/null || true
  echo "| $name, $seconds s | $("$linux/bench/bench_cycles" "$work/$name.timing") |"
}
cycle linux "$linux/bin/portbench-cli"
cycle wine "$WINELOADER" "$windows/bin/portbench-cli.exe"
