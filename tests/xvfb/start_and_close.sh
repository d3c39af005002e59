#!/usr/bin/env bash
# Starts the real ruv, checks the window a person sees, and ends it with its exit button.
# Usage: in_xvfb.sh 1024x768 start_and_close.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/files/sub"
printf 'hello\n' >"$work/files/b.txt"
printf 'x' >"$work/files/a.gif"
printf 'y' >"$work/files/写真.jpg"
start_ruv "$work/files"

title=$(xdotool getwindowname "$window")
[ "$title" = "メインメニュー" ] || fail "title is '$title'"
[ "$WIDTH" -eq 728 ] || fail "client width is $WIDTH, not 728"
[ "$menu_height" -ge 10 ] && [ "$menu_height" -le 60 ] ||
    fail "height $HEIGHT is not the 514 pixel client area under a menu bar"
# Window lists show the window's own icon: 32x32 among its sizes.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON) || fail "no icon: $icon"
[[ "$icon" =~ _NET_WM_ICON\ =\ (.*,\ )?32,\ 32, ]] || fail "no 32x32 icon among its sizes"
import -window root "$shots/main-window.png"

click_client $((208 + 64)) $((472 + 12)) # Command3, the exit button
expect_exit "its exit button"
echo "PASS: window shown as '$title' ${WIDTH}x${HEIGHT}, closed cleanly"
