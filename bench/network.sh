#!/usr/bin/env bash
# portbench-cli loop through ser2net beside the same wire reached directly: the
# share of a paced 115200 line each carries, a 16-byte block's round trip
# (the network's share is the difference), and the CPU per megabyte of loop
# unpaced through each. ser2net serves the wire's pty on a free port of
# 127.0.0.1. Prints markdown table rows. Usage: bench/network.sh BUILD-DIR
set -euo pipefail
build=$1
. "$(dirname "$0")/lib/wires.sh"

# ser2net in front of $pty; its URL in $url.
serve() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/sbin/ser2net -n -u -P "" -Y "connection: &bench#  accepter: telnet(rfc2217),tcp,127.0.0.1,$port#  connector: serialdev,$pty,9600n81,local" &
  pids+=($!)
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
  sleep 0.2
  url=rfc2217://127.0.0.1:$port
}
cpu() { timed "$@" | awk '{print $2}'; }

wire paced --line 115200,8N1
serve
for how in direct network; do
  port=$ports/com9
  [ "$how" = network ] && port=$url
  "$cli" loop --port "$port" --line 115200,8N1 --duration 10 --summary-json "$work/$how.json" > /dev/null
done
row() { json "$work/$1.json" '"%.2f%% of the line, round trip p50 %s / p99 %s ms" % (100 * line_share, round_trip_ms["p50"], round_trip_ms["p99"])'; }
p50() { json "$work/$1.json" 'round_trip_ms["p50"]'; }
echo "| loop through a wire paced at 115200,8N1, 10 s, directly | $(row direct) |"
echo "| the same through ser2net (RFC 2217 on 127.0.0.1) | $(row network); the network's share of the p50: $(awk -v a="$(p50 direct)" -v b="$(p50 network)" 'BEGIN {printf "%.3f", b - a}') ms |"
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()
wire unpaced
serve
direct=$(cpu "$cli" loop --port "$ports/com9" --bytes 20000000)
network=$(cpu "$cli" loop --port "$url" --bytes 20000000)
echo "| loop --bytes 20000000 unpaced, CPU of portbench-cli | directly $(awk -v c="$direct" 'BEGIN {printf "%.1f", c * 50}') ms/MB; through ser2net $(awk -v c="$network" 'BEGIN {printf "%.1f", c * 50}') ms/MB: $(awk -v a="$direct" -v b="$network" 'BEGIN {printf "%.2f", b / a}')x |"
