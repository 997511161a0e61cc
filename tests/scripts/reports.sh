#!/usr/bin/env bash
# The companion's output and reports against hostile names, files and limits,
# through the built programs: port names of control bytes, bytes that are not
# UTF-8 and markup still give reports that parse and a terminal nothing raw;
# a report the user could not replace is refused before the run (64); loop
# stops when its reader goes; a refusal's summary is written even when the
# ports took the last descriptors. Usage: reports.sh BUILD-DIR
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$work"

device() {
  "$build/bin/portbench-vdevice" "$@" > "$work/device.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/device.log" && break; sleep 0.05; done
  ports=$(sed -n 's/^PORTBENCH_PORTS=//p' "$work/device.log" | head -n1)
  [ -n "$ports" ] || { echo "FAIL: no device: $(cat "$work/device.log")"; exit 1; }
}
stop_device() { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null; unset 'pids[-1]'; }
cli() { PORTBENCH_PORTS="$ports" "$build/bin/portbench-cli" "$@"; }

# 1. Odd names, in the reports and on standard output.
odd=$'x\x01y\xff\x1b]0;PWNED\a\x1b[2J<&"'
device wire
ln -s "$ports/com9" "$work/$odd"
cli loop --port "$work/$odd" --bytes 2000 --junit loop.xml --summary-json loop.json --html loop.html > loop.out 2> loop.err
cli pairs --out "$work/$odd" --count 1 --junit pairs.xml --summary-json pairs.json --html pairs.html > pairs.out 2> pairs.err
stop_device
# Two echo devices, so that echo runs two pairs and prefixes its lines.
device echo
ln -sfn "$ports/com9" "$work/$odd"
first=$ports
device echo
cli echo --pair "$work/$odd:$first/com7" --pair "9:7" --count 1 --junit echo.xml --summary-json echo.json --html echo.html \
  > echo.out 2> echo.err
stop_device
stop_device
python3 - "$work/$odd" <<'PY' || fail "a report of an odd name does not read back"
import json, os, sys
import xml.etree.ElementTree as ET
# The JSON is strict UTF-8: the name as it was, its byte that is not UTF-8 as U+FFFD.
odd = os.fsencode(sys.argv[1]).decode("utf-8", "replace")
for name in ("loop", "pairs", "echo"):
    ET.parse(name + ".xml")
    text = json.dumps(json.load(open(name + ".json", encoding="utf-8")))
    assert json.dumps(odd)[1:-1] in text, (name, text[:400])
    # The page: the name's markup as references, its control bytes and its odd byte shown as \xHH, none raw.
    page = open(name + ".html", "rb").read()
    shown = (sys.argv[1].replace("\x01", "\\x01").replace("\x1b", "\\x1b").replace("\x07", "\\x07")
             .replace("\udcff", "\\xff").replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;"))
    assert shown.encode() in page, (name, shown, page[:300])
    assert not any(b in page for b in (b"\x01", b"\x1b", b"\x07", b"\xff")), (name, "a byte of the name raw")
PY
for out in loop.out pairs.out echo.out; do
  if grep -q $'\x1b' "$out" || grep -q $'\x01' "$out"; then fail "$out holds the name raw: $(cat -v "$out" | head -3)"; fi
done
grep -qF 'x\x01y\xff\e]0;PWNED\x07\e[2J' loop.out || fail "loop's report does not name the port escaped: $(cat -v loop.out)"
grep -qF 'x\x01y\xff\e]0;PWNED\x07\e[2J' echo.out || fail "echo's line prefix is not escaped: $(head -2 echo.out | cat -v)"

# 2. Reports the user could not replace, refused before the run, left as they were.
refused_before() { # what file args...
  local what=$1 file=$2 before after out rc
  shift 2
  before=$(stat -c '%U %a %s %Y' "$file" 2>/dev/null; cat "$file" 2>/dev/null)
  out=$("$@" 2>&1); rc=$?
  after=$(stat -c '%U %a %s %Y' "$file" 2>/dev/null; cat "$file" 2>/dev/null)
  [ "$rc" = 64 ] || fail "$what: status $rc, not 64: $out"
  [ "$before" = "$after" ] || fail "$what: the file was changed"
  grep -q 'cannot write a report' <<<"$out" || fail "$what: no word of the report: $out"
}
if [ "$(id -u)" = 0 ]; then
  cp "$build/bin/portbench-cli" "$work/portbench-cli"
  chmod 755 "$work/portbench-cli"
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all "$@"; }
  own="$work/own" && mkdir "$own" && chown nobody:nogroup "$own"
  echo '{"root": true}' > "$own/rootfile.json" && chmod 644 "$own/rootfile.json"
  echo '{"mine": true}' > "$own/readonly.json" && chown nobody:nogroup "$own/readonly.json" \
    && chmod 444 "$own/readonly.json"
  sticky="$work/sticky" && mkdir "$sticky" && chmod 1777 "$sticky"
  echo '{"root": true}' > "$sticky/shared.json" && chmod 666 "$sticky/shared.json"
  for report in "$own/rootfile.json" "$own/readonly.json" "$sticky/shared.json"; do
    refused_before "nobody's --summary-json $report" "$report" \
      as_nobody "$work/portbench-cli" loop --port 9 --bytes 100 --summary-json "$report"
    refused_before "nobody's --junit $report" "$report" \
      as_nobody "$work/portbench-cli" echo --count 1 --junit "$report"
  done
else
  echo "reports: not root, so no other user's files to test against"
fi
# A folder so deep that the report's temporary name would not fit in a path.
deep=$work
while [ ${#deep} -lt 4080 ]; do deep="$deep/$(printf 'd%.0s' $(seq $((4080 - ${#deep} > 200 ? 200 : 4080 - ${#deep}))))"; done
deep=${deep:0:4080}
mkdir -p "$deep" || fail "could not make the deep folder"
refused_before "a report in a folder of ${#deep} characters" "$deep/x" \
  "$build/bin/portbench-cli" loop --port 9 --bytes 100 --summary-json "$deep/x"

# 3. A reader that goes away ends loop at once.
device wire
t0=$(date +%s%N)
cli loop --port 9 --duration 6 2>/dev/null | head -1 > /dev/null
status=${PIPESTATUS[0]}
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$status" = 74 ] || fail "loop | head -1: status $status, not 74"
[ "$ms" -lt 4000 ] || fail "loop | head -1 ran on for $ms ms after its reader went"

# 4. Ports that take the last descriptors: the refusal is said and, the
# ports let go first, its summary written; where not even that is left, the
# error names the report, not its temporary file.
# A sanitizer's own checks probe memory through a pipe of their own, so at the
# last descriptor they report falsely: under one this part is left out.
hit=0
limits=$(seq 6 16)
if ldd "$build/bin/portbench-cli" | grep -Eq 'lib(a|ub)san'; then
  echo "reports: a sanitizer build, so no run at the last descriptor"
  limits= hit=1
fi
for limit in $limits; do
  out=$(ulimit -n "$limit"; cli loop --port 9 --port 7 --bytes 100 --summary-json "$work/fd.json" 2>&1)
  rc=$?
  grep -q '\.portbench-report' <<<"$out" && fail "limit $limit: the error names the temporary file: $out"
  # One port open and the other refused: the one that opened held what the report needs.
  if [ "$(grep -c 'refused it (Too many open files)' <<<"$out")" = 1 ] && [ "$rc" = 2 ]; then
    hit=1
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["exit_status"] == 2 and d["refused"], d' \
      "$work/fd.json" || fail "limit $limit: no summary of the refusal: $out"
  fi
  rm -f "$work/fd.json"
done
[ "$hit" = 1 ] || fail "no descriptor limit let one port open and not the other"

# 5. Smaller: what a port is named and said to be, in words and in the summary.
cli loop --port 265 --duration 2000000 2>/dev/null | head -1 > big.out
grep -qx 'loop: 1 wire, seed [0-9]*, 2000000 s' big.out || fail "loop's header: $(cat big.out)"
cli loop --port 265 --bytes 200 > named.out 2>&1
grep -q '^loop COM9 to itself' named.out || fail "--port 265 opens COM9 but is named otherwise: $(head -2 named.out)"
out=$(cli loop --port 9 --port 9 2>&1)
grep -q 'given as two plugs' <<<"$out" || fail "one port as two plugs: $out"
sleep 10 <> "$ports/com9" &
pids+=($!)
sleep 0.3
cli loop --port 9 --bytes 100 --summary-json also.json > /dev/null 2>&1
kill "${pids[-1]}"
unset 'pids[-1]'
stop_device
device echo
cli echo --pair 9:7 --pair 7:9 --count 1 --summary-json pairs2.json > /dev/null 2> pairs2.err
[ $? = 2 ] && grep -q 'are one device; a port can be in one pair only' pairs2.err \
  || fail "one port in two pairs: $(cat pairs2.err)"
cli echo --out nine --count 1 --summary-json noport.json > /dev/null 2>&1
stop_device
/usr/bin/python3 "$here/../schema/validate.py" loop.json pairs.json echo.json also.json noport.json pairs2.json \
  || fail "a summary does not fit the schema"
python3 - <<'PY' || fail "a summary lacks what the run found"
import json
also = json.load(open("also.json"))["also_open_in"]
assert [(a["name"], a["process"]) for a in also] == [("COM9", "sleep")], also
refused = json.load(open("noport.json"))["refused"]
assert [(r["side"], r["name"], r["cause"]) for r in refused] == [("out", "nine", "not-a-port")], refused
PY

[ "$failed" = 0 ] && echo "reports: odd names, unwritable reports, a reader gone and the last descriptors all handled"
exit "$failed"
