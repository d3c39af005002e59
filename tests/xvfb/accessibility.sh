#!/usr/bin/env bash
# Starts the real ruv with the accessibility bus on and reads its controls as a screen reader
# does. Usage: in_xvfb.sh 1024x768 dbus-run-session -- accessibility.sh path/to/ruv
source "$(dirname "$0")/common.sh"

/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
trap '[ -n "$ruv_pid" ] && kill "$ruv_pid" 2>/dev/null; kill "$bus" 2>/dev/null; rm -rf "$work"' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -p "$work/files"
echo x >"$work/files/a.txt"
start_ruv "$work/files"
sleep 1
/usr/bin/python3 "$(dirname "$0")/read_names.py" || fail "the controls are not read by their names"
