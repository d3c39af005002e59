#!/usr/bin/env bash
# The tests' slow file system answers a held operation by itself once its hold limit has passed,
# so that a test that waits for one without limit fails instead of hanging CI.
# Usage: hold_limit.sh path/to/slowfs
set -euo pipefail
work=$(mktemp -d)
mkdir -p "$work/backing/hang" "$work/volume"
"$1" -H 2 "$work/backing" "$work/volume" 2>/dev/null &
server=$!
trap 'set +e; kill -USR1 $server; umount -l "$work/volume"; kill $server; wait $server;
      rm -rf "$work"' EXIT
for _ in $(seq 50); do mountpoint -q "$work/volume" && break; sleep 0.1; done
mountpoint -q "$work/volume" || { echo "SKIP: FUSE cannot mount here"; exit 0; }
start=$(date +%s)
ls "$work/volume/hang" >/dev/null
took=$(($(date +%s) - start))
[ "$took" -ge 1 ] || { echo "FAIL: the held operation was not held ($took s)"; exit 1; }
[ "$took" -le 10 ] || { echo "FAIL: the held operation took $took s"; exit 1; }
echo "PASS: a held operation answered by itself after $took s"
