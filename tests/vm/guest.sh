#!/bin/bash
# The rig's guest side, in a chroot of the host's root: takes one shell
# command a line from the console, runs it, and ends its output with the
# exit status, so that the host can drive the guest step by step.
repo=$1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cd "$repo" || exit 1
stty -F /dev/ttyS0 -echo -opost
exec </dev/ttyS0 >/dev/ttyS0 2>&1
echo "@@ready"
while IFS= read -r line; do
  bash -c "$line" </dev/null
  echo "@@rc $?"
done
