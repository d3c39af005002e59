#!/usr/bin/env bash
# Files traded between the real ruv and a real desktop file manager (pcmanfm-qt) through the
# X clipboard: copied in pcmanfm-qt and pasted in ruv, copied in ruv and pasted in pcmanfm-qt,
# each checked on the disk; and a camera's IMG_0003.JPG shown in the preview box on F3.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- desktop_peer.sh path/to/ruv
source "$(dirname "$0")/common.sh"

for tool in pcmanfm-qt xclip openbox convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 0; }
done
openbox >/dev/null 2>&1 &
manager=$!
sleep 1
peer=
trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; [ -n "$peer" ] && kill "$peer";
      kill "$manager"; rm -rf "$work"' EXIT
# The file manager keeps its settings in a home of the test's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/camera" "$work/backup" "$work/peer"
echo "the plan for the trip" >"$work/peer/旅程表.txt"
convert -size 320x240 xc:'#d02020' "$work/camera/IMG_0003.JPG"
echo "notes" >"$work/camera/memo.txt"

pcmanfm-qt "$work/peer" >/dev/null 2>&1 &
peer=$!
peer_window=$(timeout 20 xdotool search --sync --onlyvisible --class pcmanfm-qt | head -n1) ||
    fail "pcmanfm-qt's window did not appear"
sleep 1
start_ruv "$work" "$work/camera" "$work/backup"

step "Ctrl+C in pcmanfm-qt, Ctrl+V in ruv's right file list"
xdotool windowactivate --sync "$peer_window"
sleep 0.5
xdotool key ctrl+a
sleep 0.3
xdotool key ctrl+c
sleep 0.5
offered=$(xclip -o -selection clipboard -t text/uri-list 2>/dev/null || true)
[[ "$offered" == *"%E6%97%85%E7%A8%8B%E8%A1%A8.txt"* ]] || fail "pcmanfm-qt offered: $offered"
xdotool windowactivate --sync "$window"
sleep 0.3
click_client 600 176 # the right file list
xdotool key ctrl+v
wait_until "the file copied in pcmanfm-qt was not pasted in ruv" \
    holds "$work/backup/旅程表.txt" "the plan for the trip"
[ -e "$work/peer/旅程表.txt" ] || fail "a copy's paste took the file from pcmanfm-qt's folder"

step "Ctrl+C in ruv's left file list, Ctrl+V in pcmanfm-qt"
click_client 100 176 # the left file list: its first file
xdotool key ctrl+a
xdotool key ctrl+c
sleep 0.3
given=$(xclip -o -selection clipboard -t x-special/gnome-copied-files 2>/dev/null || true)
[[ "$given" == copy$'\n'"file://$work/camera/IMG_0003.JPG"* ]] || fail "ruv offered: $given"
xdotool windowactivate --sync "$peer_window"
sleep 0.5
xdotool key ctrl+v
wait_until "the files copied in ruv were not pasted in pcmanfm-qt" \
    cmp -s "$work/camera/IMG_0003.JPG" "$work/peer/IMG_0003.JPG"
wait_until "memo.txt was not pasted in pcmanfm-qt" holds "$work/peer/memo.txt" "notes"

step "F3 on the camera's IMG_0003.JPG"
xdotool windowactivate --sync "$window"
sleep 0.3
click_client 100 176 # IMG_0003.JPG, the first of the left list
xdotool key F3
# The preview box's middle, in the window's client area: red once the photo shows.
red() {
    import -window root "$work/shot.png"
    local colour
    colour=$(convert "$work/shot.png" -crop "1x1+$((X + 360))+$((Y + menu_height + 324))" \
        -format '%[fx:int(255*r)] %[fx:int(255*g)]' info:)
    read -r r g <<<"$colour"
    [ "$r" -gt 180 ] && [ "$g" -lt 80 ]
}
wait_until "the photo did not show in the preview box" red
import -window root "$shots/desktop-peer-preview.png"
echo "PASS: files went both ways through the clipboard, and F3 showed IMG_0003.JPG"
