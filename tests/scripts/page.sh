#!/usr/bin/env bash
# The report page (--html) of echo, pairs and loop, rendered by Debian's
# Chromium, headless: each page self-contained, every figure it shows the one
# its summary (--summary-json) holds, its drawings there, and a screenshot
# that is not blank. Usage: page.sh BUILD-DIR
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$work"
command -v chromium > /dev/null || { echo "FAIL: no chromium (scripts/setup installs it)"; exit 1; }

device() { # the virtual device, in a folder of its own; its commands from $commands
  local log="$work/device.$RANDOM.log"
  "$build/bin/portbench-vdevice" "$@" < "${commands:-/dev/null}" > "$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$log" && break; sleep 0.05; done
  ports=$(sed -n 's/^PORTBENCH_PORTS=//p' "$log" | head -n1)
  [ -n "$ports" ] || { echo "FAIL: no device: $(cat "$log")"; exit 1; }
}
stop_devices() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; pids=(); }
cli() { PORTBENCH_PORTS="$ports" "$build/bin/portbench-cli" "$@"; }
# As a user's browser shows it: the DOM Chromium built, and a screenshot.
render() {
  local name=$1
  chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
    --dump-dom "file://$work/$name.html" > "$name.dom" 2> "$name.browser" \
    || fail "$name: chromium did not render it: $(tail -3 "$name.browser")"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
    --window-size=900,1600 --screenshot="$work/$name.png" "file://$work/$name.html" >> "$name.browser" 2>&1
  local colours
  colours=$(identify -format '%k' "$name.png" 2>/dev/null || echo 0)
  [ "$colours" -gt 16 ] || fail "$name: the screenshot is blank ($colours colours)"
}
check() { # name status-wanted status-got checker-arguments...
  local name=$1 want=$2 got=$3
  shift 3
  [ "$got" = "$want" ] || fail "$name: status $got, not $want: $(tail -3 "$name.err")"
  [ -s "$name.html" ] || { fail "$name: no page"; return; }
  render "$name"
  python3 "$here/../page/check_page.py" "$name.html" "$name.dom" "$name.json" "$@" || fail "$name: the page is not its summary"
}

# Echo against a device of known latency that spoils every seventh reply.
device --delay 5 corrupt
cli echo --count 30 --html echo.html --summary-json echo.json > echo.out 2> echo.err
check echo 1 $? --figures 30 --drawings 2 --captions "Round trips,Every probe's verdict over time"
grep -q 'class="verdict bad"' echo.html || fail "echo: a failed run's verdict is not shown as failed"
grep -q '<h2>Mismatched replies</h2>' echo.html || fail "echo: the mismatched replies are not on the page"
grep -q 'data-json="out.label">COM9 (/dev/pts/' echo.html || fail "echo: the page does not name the device COM9 led to"
! grep -q 'reply_to_next_probe_ms.p99' echo.html || fail "echo: the gap's p99, which no run figures, is on the page"

# Send Pairs: the period over time.
cli pairs --out 9 --count 3 --html pairs.html --summary-json pairs.json > pairs.out 2> pairs.err
check pairs 0 $? --figures 12 --drawings 1 --captions "The period over time"
grep -q 'class="verdict good"' pairs.html || fail "pairs: a clean run's verdict is not shown as clean"
stop_devices

# Through an unplug: the outage on the page as the summary counts it.
mkfifo unplug
exec 4<> unplug
commands=unplug device --control echo
( sleep 0.8; echo vanish >&4; sleep 1; echo return >&4 ) &
cli echo --count 40 --reconnect 5 --html unplug.html --summary-json unplug.json > unplug.out 2> unplug.err
check unplug 0 $? --figures 39 --drawings 2
grep -q 'data-json="outages.0.seconds"' unplug.html || fail "unplug: the outage is not on the page"
exec 4>&-
stop_devices

# Two echo pairs at once: a section each, figures from each pair's object.
device echo
first=$ports
device echo
cli echo --pair "$first/com9:$first/com7" --pair "9:7" --count 3 --html twice.html --summary-json twice.json \
  > twice.out 2> twice.err
check twice 0 $? --figures 60 --drawings 4
[ "$(grep -o '<h2>Pair ' twice.html | wc -l)" = 2 ] || fail "twice: not a section a pair"
grep -q 'data-json="pairs.1.round_trip_ms.p50"' twice.html || fail "twice: the second pair's figures are not its own"
stop_devices

# Loop through a wire that drops, changes and adds a byte: throughput, and the faults at their offsets.
mkfifo commands
exec 3<> commands
commands=commands device --line 115200,8N1 --control --record "$work/wire.jsonl" wire
printf 'drop 3000\nchange 7000\nadd 8000\n' >&3
# The run starts once the wire has taken all three: on a busy machine a fault armed late is passed by.
for _ in $(seq 100); do [ "$(grep -c '"event": "armed"' "$work/wire.jsonl" 2>/dev/null)" = 3 ] && break; sleep 0.05; done
[ "$(grep -c '"event": "armed"' "$work/wire.jsonl")" = 3 ] || fail "loop: the wire did not take its faults"
cli loop --port 9 --bytes 20000 --line 115200,8N1 --html loop.html --summary-json loop.json > loop.out 2> loop.err
check loop 1 $? --figures 25 --drawings 2 --captions "Throughput over time,Faults at their offsets in the stream"
for offset in 3000 7000 8000; do
  grep -q "<td>$offset</td>" loop.html || fail "loop: the fault at $offset is not listed"
done
# The same wire through an unplug: the outage and what it took, as the summary counts them.
( sleep 0.8; echo vanish >&3; sleep 0.6; echo return >&3 ) &
cli loop --port 9 --duration 3 --line 115200,8N1 --reconnect 5 --html loopout.html --summary-json loopout.json \
  > loopout.out 2> loopout.err
check loopout 0 $? --figures 30 --drawings 1
for figure in outages.0.lost wires.0.lost_to_outages; do
  grep -q "data-json=\"$figure\"" loopout.html || fail "loopout: $figure is not on the page"
done
exec 3>&-
stop_devices

# A run that never started still gets its page: the refusal, said as the summary says it.
ports=$work/nowhere
mkdir -p "$ports"
cli echo --count 1 --html refused.html --summary-json refused.json > refused.out 2> refused.err
check refused 2 $? --figures 10
grep -q 'data-json="refused.0.text"' refused.html || fail "refused: the refusal is not on the page"

[ "${KEEP:-}" ] && cp -r "$work" /tmp/page-kept
[ "$failed" = 0 ] && echo "report pages: rendered by chromium, every figure the summary's"
exit "$failed"
