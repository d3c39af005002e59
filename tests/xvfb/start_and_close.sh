#!/usr/bin/env bash
# Starts the real ruv in a real X server, checks the window a person sees, and ends it by
# clicking its exit button. Usage: start_and_close.sh path/to/ruv
set -euo pipefail

ruv=$1
shots=${RUV_SCREENSHOT_DIR:-$PWD/screenshots}
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill "${ruv_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A directory with a few files, as a person would start it in.
mkdir -p "$work/files/sub"
printf 'hello\n' >"$work/files/b.txt"
printf 'x' >"$work/files/a.gif"
printf 'y' >"$work/files/写真.jpg"

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

(cd "$work/files" && exec "$ruv") &
ruv_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name 'メインメニュー' | head -n1) ||
    fail "the main window did not appear"
title=$(xdotool getwindowname "$window")
[ "$title" = "メインメニュー" ] || fail "title is '$title'"

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 728 ] || fail "client width is $WIDTH, not 728"
menu_height=$((HEIGHT - 514))
[ "$menu_height" -ge 10 ] && [ "$menu_height" -le 60 ] ||
    fail "height $HEIGHT is not the 514 pixel client area under a menu bar"

sleep 0.5
import -window root "$shots/main-window.png"

# The exit button "Command3" stands at 3120,7080 twips, 1935x375 in size.
xdotool mousemove --window "$window" $((208 + 64)) $((menu_height + 472 + 12)) click 1
for _ in $(seq 100); do kill -0 "$ruv_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ruv_pid" 2>/dev/null && fail "ruv is still running after its exit button"
wait "$ruv_pid" || fail "ruv exited with status $?"
ruv_pid=
echo "PASS: window shown as '$title' ${WIDTH}x${HEIGHT}, closed cleanly"
