#!/usr/bin/env bash
# Folders on the real ruv's command line: a folder named like a toolkit option is still a
# folder after "--", and a folder on a volume that does not answer holds up no window.
# Usage: in_xvfb.sh 1024x768 folder_arguments.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
slowfs=$2

# Two panes on their own folders: copying left to right shows which folder each pane opened.
mkdir -p "$work/-reverse" "$work/other"
printf 'from the left\n' >"$work/-reverse/marker.txt"
start_ruv "$work" -- -reverse other
click_client $((208 + 64)) $((104 + 12)) # Command1
for _ in $(seq 50); do [ -e "$work/other/marker.txt" ] && break; sleep 0.1; done
[ -e "$work/other/marker.txt" ] || fail "the left pane did not open the folder named -reverse"
click_client $((208 + 64)) $((472 + 12)) # Command3
expect_exit "its exit button"
echo "PASS: a folder after -- is a folder"

mkdir -p "$work/backing/hang"
mount_slowfs "$slowfs"
start_ruv "$work" "$work/volume/hang" # fails unless the window comes while the volume holds
import -window root "$shots/folder-argument-on-a-hung-volume.png"
kill -USR1 $server
sleep 0.5
click_client $((208 + 64)) $((472 + 12)) # Command3
expect_exit "its exit button, once the volume answered"
echo "PASS: a folder on a hung volume held up no window"
