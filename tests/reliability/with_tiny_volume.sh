#!/usr/bin/env bash
# Mounts a 4 MiB tmpfs at <mount point>, runs the command with
# VANTIRO_TINY_VOLUME naming that folder as Wine's Z: drive shows it, and
# unmounts it again. Where mounting is not allowed (not root, no tmpfs) the
# command runs without the variable and its tests skip themselves.
# Usage: with_tiny_volume.sh <mount point> <command> [arguments...]
set -uo pipefail
mount_point="$1"
shift
mkdir -p "$mount_point"
if mountpoint -q "$mount_point"; then umount "$mount_point" 2>/dev/null || true; fi
if mount -t tmpfs -o size=4m,mode=0777 vantiro-tiny "$mount_point" 2>/dev/null; then
  trap 'umount "$mount_point" 2>/dev/null || umount -l "$mount_point" 2>/dev/null' EXIT
  export VANTIRO_TINY_VOLUME="Z:${mount_point//\//\\}"
else
  echo "with_tiny_volume.sh: cannot mount a tmpfs at $mount_point; the tests skip themselves"
fi
"$@"
