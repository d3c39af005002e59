#!/usr/bin/env bash
# Which pane the keys act on is seen in the pixels: the list with the focus has a ring around it
# and its selection in the theme's colour, the other pane's selection is paler; Ctrl+Tab turns
# both round.
# Usage: in_xvfb.sh 1024x768 focus_seen.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/files"
for name in a.jpg b.jpg c.txt; do echo x >"$work/files/$name"; done
export QT_STYLE_OVERRIDE=Fusion
start_ruv "$work/files"
# The colour of a pixel of the client area.
pixel() {
    convert "$1" -crop "1x1+$((X + $2))+$((Y + menu_height + $3))" +repage -depth 8 txt:- |
        awk 'NR == 2 { print $3 }'
}
# The first rows of the two file lists (File1 at x 8, File2 at x 520, both from y 168), and the
# ring's place just left of each.
check() {
    local shot=$1 focused=$2 other=$3
    local row_focused row_other ring_focused ring_other
    row_focused=$(pixel "$shot" $((focused + 120)) 177)
    row_other=$(pixel "$shot" $((other + 120)) 177)
    ring_focused=$(pixel "$shot" $((focused - 1)) 250)
    ring_other=$(pixel "$shot" $((other - 1)) 250)
    echo "selection $row_focused / $row_other, ring $ring_focused / $ring_other"
    [ "$row_focused" != "$row_other" ] || fail "both selections are $row_focused"
    [ "$ring_focused" != "$ring_other" ] || fail "no ring tells the focused list ($ring_focused)"
}
click_client 60 177 # the first row of the left file list
import -window root "$work/left.png"
cp "$work/left.png" "$shots/focus-left.png"
check "$work/left.png" 8 520
xdotool key ctrl+Tab
sleep 0.5
import -window root "$work/right.png"
cp "$work/right.png" "$shots/focus-right.png"
check "$work/right.png" 520 8
echo "PASS: the focused list is told apart by its ring and its selection's colour"
