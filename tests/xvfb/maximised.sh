#!/usr/bin/env bash
# Maximised on a 1920 x 1080 screen (by a window manager, as a person does it), the window gives
# its room to the lists and the preview: the file lists fill the height and show each file's size
# and time in columns, and the exit button still ends ruv.
# Usage: in_xvfb.sh 1920x1080 dbus-run-session -- maximised.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

command -v openbox >/dev/null && command -v wmctrl >/dev/null || {
    echo "SKIP: needs openbox and wmctrl"
    exit 0
}
screen_reader_bus
openbox >/dev/null 2>&1 &
manager=$!
sleep 1 # it takes over the screen before the window comes
trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus" "$manager"; rm -rf "$work"' EXIT
mkdir -p "$work/files"
for i in $(seq 1 80); do echo "$i" >"$work/files/写真_$i.jpg"; done
start_ruv "$work/files"
# Where the control a screen reader calls $1 stands: sets x y w h.
extents() { read -r x y w h < <(/usr/bin/python3 "$here/extents.py" "$1"); }

# The share of dark pixels (text) in the right part of a list (60 pixels left of its scroll
# bar): where the time column stands when it is wide, past the short names.
right_share() {
    convert "$1" -crop "60x$((h - 8))+$((x + w - 80))+$((y + 4))" +repage -colorspace Gray \
        -threshold 50% -format '%[fx:1-mean]' info:
}
extents 左のファイル一覧
[ "$h" -eq 220 ] || fail "the file list is $h pixels high at the designed size, not 220"
import -window root "$work/designed.png"
share=$(right_share "$work/designed.png")
awk -v s="$share" 'BEGIN { exit !(s < 0.01) }' || fail "columns at the designed size ($share)"
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_until "the window did not grow" \
    bash -c "xdotool getwindowgeometry --shell $window | grep -q 'HEIGHT=1[01][0-9][0-9]'"
sleep 0.5
import -window root "$shots/maximised.png"
for list in 左のファイル一覧 右のファイル一覧; do
    extents "$list"
    # Down to the pattern and path boxes, which stand below it near the screen's bottom.
    [ "$h" -ge 500 ] && [ $((y + h)) -ge 900 ] ||
        fail "$list is $h pixels high, down to $((y + h)), on a 1080 pixel screen"
    [ "$w" -ge 400 ] || fail "$list is $w pixels wide on a 1920 pixel screen"
    share=$(right_share "$shots/maximised.png")
    awk -v s="$share" 'BEGIN { exit !(s > 0.03) }' || fail "$list shows no columns ($share)"
done
rows_high=$h
extents 終了
[ $((y + h)) -le 1080 ] || fail "the exit button ends at $((y + h)), below the screen"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
expect_exit "its exit button, maximised"
echo "PASS: maximised, the file lists are ${rows_high} pixels high with columns, and the exit button works"
