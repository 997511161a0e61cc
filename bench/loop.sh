#!/usr/bin/env bash
# portbench-cli loop against the virtual device's wires: its throughput on a
# paced wire as a share of the line, its CPU per megabyte unpaced over ptys
# beside cat moving the same bytes through the same wire (the floor), and
# its peak memory for 10 and 100 MB and for one plug and four at once.
# Prints markdown table rows. Usage: bench/loop.sh BUILD-DIR
set -euo pipefail
build=$1
. "$(dirname "$0")/lib/wires.sh"

for line in 19200,8N1 115200,8N1; do
  wire "paced-$line" --line "$line"
  PORTBENCH_PORTS=$ports "$cli" loop --port 9 --line "$line" --duration 10 --summary-json "$work/s.json" > /dev/null
  echo "| loop through a wire paced at $line, 10 s | $(json "$work/s.json" '"%.2f%% of the line (%.0f of its bytes/s), round trip p50 %s ms" % (100 * line_share, bytes_per_second, round_trip_ms["p50"])') |"
done

wire unpaced
head -c 100000000 /dev/urandom > "$work/big"
read -r secs cpu kib < <(timed env PORTBENCH_PORTS="$ports" "$cli" loop --port 9 --bytes 100000000)
read -r fsecs fcpu _ < <(timed bash -c 'exec 3<>"$1/com7"; stty raw -echo <&3; cat "$2" >&3 & head -c 100000000 <&3 > /dev/null; wait' _ "$ports" "$work/big")
echo "| loop --bytes 100000000 through a pty plug, unpaced | ${secs} s, $(awk -v s="$secs" 'BEGIN {printf "%.1f", 100 / s}') MB/s; CPU $(awk -v c="$cpu" 'BEGIN {printf "%.1f", c * 10}') ms/MB; floor (cat in, head out, same wire): ${fsecs} s, $(awk -v c="$fcpu" 'BEGIN {printf "%.1f", c * 10}') ms/MB; $(awk -v c="$cpu" -v f="$fcpu" 'BEGIN {printf "%.2f", c / f}')x the floor's CPU |"
read -r _ _ small < <(timed env PORTBENCH_PORTS="$ports" "$cli" loop --port 9 --bytes 10000000)
echo "| peak resident, 10 MB and 100 MB looped | $small KiB and $kib KiB |"

first=$ports
wire more
second=$ports
ports=$first
one=$(timed env PORTBENCH_PORTS="$ports" "$cli" loop --port 9 --bytes 20000000 | awk '{print $3}')
four=$(timed "$cli" loop --port "$ports/com9" --port "$ports/com7" --port "$second/com9" --port "$second/com7" --bytes 20000000 | awk '{print $3}')
echo "| peak resident, one plug and four at once, 20 MB each | $one KiB and $four KiB: $(awk -v a="$one" -v b="$four" 'BEGIN {printf "%.0f", (b - a) / 3}') KiB a port more |"
