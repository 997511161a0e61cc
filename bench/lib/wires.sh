# Sourced by the loop benchmarks: a work folder and the PIDs started, both
# gone at exit; the virtual device's wires; a summary's wires read; a
# command's time, CPU and peak memory. Needs $build, the build folder.
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cli=$build/bin/portbench-cli
# A wire of its own, named $1 (its arguments after): its folder in $ports and
# its com9's pty in $pty, its PID kept to end it by (not in a subshell, or the
# PID would stay there).
wire() {
  local name=$1; shift
  "$build/bin/portbench-vdevice" "$@" wire > "$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PORTBENCH_PORTS=' "$work/$name.log" && break; sleep 0.05; done
  ports=$(sed -n 's/^PORTBENCH_PORTS=//p' "$work/$name.log" | head -n1)
  pty=$(readlink "$ports/com9")
}
# The wires of summary $1, each as expression $2 of its fields.
json() { python3 -c "import json,sys; w=json.load(open(sys.argv[1]))['wires']; print(*[eval(sys.argv[2], {}, x) for x in w])" "$@"; }
# "seconds user+sys-seconds peak-KiB" of a command.
timed() { /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null; awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time"; }
