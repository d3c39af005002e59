#!/usr/bin/env bash
# The real ruv copies onto a slow volume without unnamed files (FUSE, as a network share or a
# USB stick through FUSE is), and is ended by its exit button while the copy runs beside the
# window. The copy is cancelled, and still removes its hidden file before the process ends.
# Usage: in_xvfb.sh 1024x768 cancel_and_quit.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
slowfs=$2

mkdir -p "$work/files" "$work/backing/photos"
head -c $((64 << 20)) /dev/urandom >"$work/files/big.bin"
mount_slowfs "$slowfs" -d 20
start_ruv "$work/files" "$work/files" "$work/volume/photos"

click_client $((208 + 64)) $((104 + 12)) # Command1
wait_until "the copy does not show below the panes" jobs_shown
hidden() { [[ "$(ls -A "$work/backing/photos")" == *.ruv-tmp-* ]]; }
wait_until "the copy wrote no hidden file" hidden
import -window root "$shots/copy-beside-the-window.png"
click_client $((208 + 64)) $((472 + 12)) # Command3
expect_exit "its exit button while a copy runs"
left=$(ls -A "$work/backing/photos")
[ -z "$left" ] || fail "the cancelled copy left: $left"
echo "PASS: a copy cancelled as ruv ends leaves nothing behind"
