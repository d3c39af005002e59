#!/usr/bin/env bash
# The real ruv copies onto a slow volume without unnamed files (FUSE, as a network share or a
# USB stick through FUSE is): the copy is cancelled and ruv ended at once. The cancelled copy
# still removes its hidden file before the process ends.
# Usage: in_xvfb.sh 1024x768 cancel_and_quit.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
slowfs=$2

mkdir -p "$work/files" "$work/backing/photos"
head -c $((64 << 20)) /dev/urandom >"$work/files/big.bin"
mount_slowfs "$slowfs" -d 20
start_ruv "$work/files" "$work/files" "$work/volume/photos"

click_client $((208 + 64)) $((104 + 12)) # Command1
dialog_shown() { xdotool search --onlyvisible --name '^コピー中$' >/dev/null 2>&1; }
for _ in $(seq 100); do dialog_shown && break; sleep 0.1; done
dialog_shown || fail "no progress dialog for a copy onto the slow volume"
[[ "$(ls -A "$work/backing/photos")" == *.ruv-tmp-* ]] || fail "the copy wrote no hidden file"
xdotool key Escape
click_client $((208 + 64)) $((472 + 12)) # Command3
expect_exit "cancel, then its exit button"
left=$(ls -A "$work/backing/photos")
[ -z "$left" ] || fail "the cancelled copy left: $left"
echo "PASS: a copy cancelled as ruv ends leaves nothing behind"
