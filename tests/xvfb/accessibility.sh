#!/usr/bin/env bash
# Starts the real ruv with the accessibility bus on and reads its controls as a screen reader
# does. Usage: in_xvfb.sh 1024x768 dbus-run-session -- accessibility.sh path/to/ruv
source "$(dirname "$0")/common.sh"

screen_reader_bus
mkdir -p "$work/files"
echo x >"$work/files/a.txt"
start_ruv "$work/files"
sleep 1
/usr/bin/python3 "$(dirname "$0")/read_names.py" || fail "the controls are not read by their names"
/usr/bin/python3 "$(dirname "$0")/read_about.py" || fail "the About window's texts are not read"
