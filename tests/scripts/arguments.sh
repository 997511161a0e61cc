#!/usr/bin/env bash
# The long-running scripts refuse bad arguments at once: before installing or
# building anything, with status 2 and their usage.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
check() { # script args...
  local out rc t0=$SECONDS
  out=$("$root/scripts/$1" "${@:2}" 2>&1); rc=$?
  if [ "$rc" != 2 ] || [ $((SECONDS - t0)) -gt 5 ] || ! grep -q '^usage: ' <<<"$out"; then
    echo "FAIL: scripts/$* gave status $rc after $((SECONDS - t0)) s: $out"
    failed=1
  fi
}
check soak --minutes nan
check soak --minutes -5
check soak --minutes 0
check soak --window --cli
check soak --seed 12x
check soak --frobnicate
check vm-test --soak nan
check vm-test --soak 0
check vm-test --soak 3 --seed -1
check vm-test --soak 3 --frobnicate
check vm-test --frobnicate
[ "$failed" = 0 ] && echo "bad arguments are refused at once"
exit "$failed"
