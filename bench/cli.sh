#!/usr/bin/env bash
# The companion's memory and start beside tio and picocom on the same pty and
# beside a bare C++ program (a main with <iostream> and a vector of strings,
# built here in the same run), the figure its memory is held against.
# Prints markdown table rows. Usage: bench/cli.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
device=
trap '[ -z "$device" ] || kill "$device" 2>/dev/null || true; rm -rf "$work"' EXIT
cli=$build/bin/portbench-cli

cat > "$work/bare.cpp" <<'CPP'
#include <iostream>
#include <string>
#include <vector>
int main(int argc, char** argv)
{
    std::vector<std::string> Args(argv, argv + argc);
    for (int I = 0; I < 40; ++I)
        Args.push_back("probe " + std::to_string(I));
    std::cout << Args.size() << '\n';
}
CPP
g++ -std=c++20 -O2 -o "$work/bare" "$work/bare.cpp"

"$build/bin/portbench-vdevice" echo > "$work/device.log" 2>&1 &
device=$!
for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/device.log" && break; sleep 0.05; done
ports=$(sed -n 's/^PORTBENCH_PORTS=//p' "$work/device.log" | head -n1)
pty=$ports/com9

# Peak resident (KiB) of a command, the median of five runs.
peak() {
  local runs=()
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M -o "$work/kib" "$@" > /dev/null 2>&1 < /dev/null || true
    runs+=("$(tail -n1 "$work/kib")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
# tio wants a terminal of its own: script gives it one, for two seconds each.
tio_peak() {
  local runs=()
  for _ in 1 2 3 4 5; do
    script -qec "/usr/bin/time -f %M -o $work/kib timeout 2 tio -b 19200 -d 7 -p even $pty" /dev/null > /dev/null 2>&1 || true
    runs+=("$(tail -n1 "$work/kib")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}

bare=$(peak "$work/bare")
echo_kib=$(PORTBENCH_PORTS=$ports peak "$cli" echo --count 40)
tio_kib=$(tio_peak)
picocom_kib=$(peak picocom -q -b 19200 -d 7 -y e -x 2000 "$pty")
echo "| portbench-cli echo --count 40, peak resident (median of 5) | $echo_kib KiB: $(awk -v a="$echo_kib" -v b="$bare" 'BEGIN {printf "%.2f", a / b}') times a bare C++ program's $bare KiB; tio $tio_kib KiB, picocom $picocom_kib KiB on the same pty |"

# Start: the median of 20 runs of each program's version line.
start_us() {
  local runs=()
  for _ in $(seq 20); do
    local t0 t1
    t0=$(date +%s%N); "$@" > /dev/null 2>&1 || true; t1=$(date +%s%N)
    runs+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 10p
}
echo "| --version start, median of 20 | portbench-cli $(start_us "$cli" --version) us; tio $(start_us tio --version) us; picocom $(start_us picocom --help) us; the bare program $(start_us "$work/bare") us |"
