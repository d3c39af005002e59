#!/usr/bin/env bash
# Opens the About window from the real ruv's HELP menu, checks it, and ends the program from the
# main window's menu by its access keys while About is still open.
# Usage: in_xvfb.sh 1024x768 about_window.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/files"
start_ruv "$work/files"

# HELP stands right of "ファイル(F)" and "編集(E)" in the menu bar.
xdotool mousemove --window "$window" 155 $((menu_height / 2)) click 1
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^ruvについて$' | head -n1) ||
    fail "the About window did not appear"
eval "$(xdotool getwindowgeometry --shell "$about")"
[ "$WIDTH" -eq 452 ] && [ "$HEIGHT" -eq 395 ] || fail "About is ${WIDTH}x${HEIGHT}, not 452x395"
sleep 0.5
import -window root "$shots/about-window.png"

# Alt+F opens the file menu, Q ends the program: the About window goes with it.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key q
expect_exit "Alt+F, Q"
echo "PASS: About window ${WIDTH}x${HEIGHT}; the program ended with it open"
