#!/usr/bin/env bash
# Runs a test binary as an ordinary user: as itself when it is one, else as
# nobody, from a copy that user can reach. Usage: unprivileged.sh BINARY [ARGS...]
set -euo pipefail
bin=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$bin" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/"
chmod 755 "$work"
cd "$work"
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
  env HOME="$work" TMPDIR=/tmp XDG_RUNTIME_DIR= "$work/$(basename "$bin")" "$@"
