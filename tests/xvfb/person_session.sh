#!/usr/bin/env bash
# A person's session with the real ruv, by mouse and keyboard only, checking the file system
# after each step. Usage: xvfb-run person_session.sh path/to/ruv
source "$(dirname "$0")/common.sh"

files="$work/files"
mkdir -p "$files/sub"
printf 'alpha\n' >"$files/a.txt"
printf 'bravo\n' >"$files/b.txt"
printf 'inner\n' >"$files/sub/inner.txt"
convert -size 60x40 xc:'#ff0000' "BMP3:$files/photo.bmp"
start_ruv "$files"

step() { echo "step: $*"; }
type_into() { # click a text control, replace its text
    click_client "$1" "$2"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$3"
    sleep 0.3
}

step "type a pattern in the left pattern box"
type_into 100 402 '*.txt'

step "open the subdirectory in the right directory list (End, Enter)"
click_client 600 50
xdotool key End Return
sleep 0.3

step "copy left to right: the left pane's first *.txt file"
click_client 272 116
[ "$(cat "$files/sub/a.txt" 2>/dev/null)" = alpha ] || fail "a.txt was not copied into sub/"
[ "$(cat "$files/a.txt")" = alpha ] || fail "the source changed"

step "edit the left path box to b.txt and copy: b's bytes under a's name"
type_into 100 450 "$files/b.txt"
click_client 272 116
[ "$(cat "$files/sub/a.txt")" = bravo ] || fail "the edited path was not copied under the current name"
ls -A "$files/sub" | grep -q '^\.' && fail "a temporary file was left in sub/"

step "delete by mask in the right pane"
type_into 600 450 "$files/sub/*.txt"
click_client 448 140
[ -z "$(ls -A "$files/sub")" ] || fail "sub/ still holds: $(ls -A "$files/sub")"
[ -f "$files/a.txt" ] && [ -f "$files/b.txt" ] || fail "the mask deleted outside sub/"

step "preview the picture: its red fills the preview box"
type_into 100 402 '*.bmp'
click_client 272 164
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$shots/session-preview.png"
for point in "$((X + 215)),$((Y + menu_height + 215))" "$((X + 360)),$((Y + menu_height + 324))" \
    "$((X + 505)),$((Y + menu_height + 433))"; do
    pixel=$(convert "$shots/session-preview.png" -format "%[pixel:p{$point}]" info:)
    case "$pixel" in
    'srgb(255,0,0)' | red) ;;
    *) fail "the preview box shows $pixel at $point, not the picture's red" ;;
    esac
done

step "open About from HELP and close it with its button"
xdotool mousemove --window "$window" 105 $((menu_height / 2)) click 1
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^ruvについて$' | head -n1) ||
    fail "the About window did not appear"
import -window root "$shots/session-about.png"
xdotool mousemove --window "$about" $((176 + 68)) $((312 + 16)) click 1
sleep 0.5
xdotool search --onlyvisible --name '^ruvについて$' >/dev/null && fail "About is still visible"

step "end by the menu: Alt+F, Q"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key q
expect_exit "Alt+F, Q"
[ "$(cat "$files/a.txt")" = alpha ] && [ "$(cat "$files/b.txt")" = bravo ] || fail "files changed at the end"
echo "PASS: a whole session by mouse and keyboard"
