#!/usr/bin/env bash
# scripts/run as a newcomer uses it: it says how its build goes, opens the
# window on the virtual device, and leaves nothing running once the window
# is closed. Usage: run.sh BUILD-DIR (for x11-wmclose)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
if [ -z "${RUN_TEST_INNER:-}" ]; then
  exec env RUN_TEST_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out"; exit 1; }
# A session of its own, so that whatever it leaves behind can be found.
setsid "$root/scripts/run" > "$out" 2>&1 &
run=$!
win=$(timeout 120 xdotool search --sync --onlyvisible --class portbench | head -n1) || fail "no window appeared"
grep -q '^Building portbench' "$out" || fail "the build was not announced"
grep -q '^Virtual device on COM9 (out) and COM7 (in)' "$out" || fail "the device was not announced"
"$build/tests/x11-wmclose" "$win"
for _ in $(seq 100); do kill -0 "$run" 2>/dev/null || break; sleep 0.05; done
kill -0 "$run" 2>/dev/null && fail "scripts/run did not end when the window closed"
wait "$run" || fail "scripts/run ended with status $?"
sleep 0.2
left=$(pgrep -s "$run" -a)
[ -z "$left" ] || { kill $(pgrep -s "$run") 2>/dev/null; fail "left running: $left"; }
echo "scripts/run: announced its build, opened the window, left nothing running"
