#!/usr/bin/env bash
# Every report the companion writes, under a decimal-comma locale made here
# (de_DE, by localedef into a folder of its own): each JSON parses, each
# JUnit file is well-formed with numeric times, each timings row has the
# header's columns, and the log's stamps follow the locale's date.
# Usage: locale.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# localedef warns about some of de_DE's sources and says so in its status
# (1); whether the locale works is checked below.
mkdir -p "$work/locale"
localedef -c -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" > "$work/localedef.log" 2>&1 || [ $? -eq 1 ] \
  || { cat "$work/localedef.log"; fail "localedef"; }
de=(env "LOCPATH=$work/locale" LC_ALL=de_DE.UTF-8)
[ "$("${de[@]}" locale decimal_point 2>/dev/null)" = "," ] || fail "the locale made here has no decimal comma"

device() {
  "$build/bin/portbench-vdevice" "$@" > "$work/device.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/device.log" && break; sleep 0.05; done
  ports=$(sed -n 's/^PORTBENCH_PORTS=//p' "$work/device.log" | head -n1)
  [ -n "$ports" ] || fail "no device: $(cat "$work/device.log")"
}
cli() { "${de[@]}" PORTBENCH_PORTS="$ports" "$build/bin/portbench-cli" "$@"; }
cd "$work"

device echo
cli echo --count 3 --summary-json echo.json --junit echo.xml --timings echo.csv > echo.log 2> echo.err \
  || fail "echo: $(cat echo.err)"
cli pairs --count 2 --summary-json pairs.json --junit pairs.xml > pairs.log 2> pairs.err \
  || fail "pairs: $(cat pairs.err)"
kill "${pids[-1]}"
device wire
cli loop --port 9 --bytes 20000 --summary-json loop.json --junit loop.xml > loop.log 2> loop.err \
  || fail "loop: $(cat loop.err)"

/usr/bin/python3 "$here/../schema/validate.py" echo.json pairs.json loop.json \
  || fail "a summary does not fit the schema"
python3 - <<'PY' || fail "a report does not read back"
import csv, json, re, sys
import xml.etree.ElementTree as ET
for name in ("echo.json", "pairs.json", "loop.json"):
    json.load(open(name))
for name in ("echo.xml", "pairs.xml", "loop.xml"):
    for node in ET.parse(name).iter():
        if "time" in node.attrib:
            float(node.attrib["time"])
rows = list(csv.reader(open("echo.csv")))
assert len(rows) == 4 and all(len(r) == len(rows[0]) for r in rows), rows
for name in ("echo.err", "pairs.err", "loop.err"):
    text = open(name).read()
    assert not re.search(r"\d,\d+ ?(s|ms|%)\b", text), (name, text)
PY
grep -Eq '^\[[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\] Connected, testing\.\.\.$' echo.log \
  || fail "the stamp does not follow de_DE: $(head -n1 echo.log)"
echo "locale: under de_DE (decimal comma) every report reads back; stamps: $(head -n1 echo.log)"
