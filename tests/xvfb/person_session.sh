#!/usr/bin/env bash
# A person's session with the real ruv, by mouse and keyboard only, checking the file system
# after each step. Usage: in_xvfb.sh 1024x768 person_session.sh path/to/ruv
source "$(dirname "$0")/common.sh"

files="$work/files"
mkdir -p "$files/sub"
printf 'alpha\n' >"$files/a.txt"
printf 'bravo\n' >"$files/b.txt"
printf 'inner\n' >"$files/sub/inner.txt"
convert -size 60x40 xc:'#ff0000' "BMP3:$files/photo.bmp"
start_ruv "$files"

empty_dir() { [ -z "$(ls -A "$1")" ]; }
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
wait_until "a.txt was not copied into sub/" holds "$files/sub/a.txt" alpha
[ "$(cat "$files/a.txt")" = alpha ] || fail "the source changed"

step "edit the left path box to b.txt and copy: b's bytes under a's name"
type_into 100 450 "$files/b.txt"
click_client 272 116
wait_until "the edited path was not copied under the current name" holds "$files/sub/a.txt" bravo
ls -A "$files/sub" | grep -q '^\.' && fail "a temporary file was left in sub/"

step "delete by mask in the right pane"
type_into 600 450 "$files/sub/*.txt"
click_client 448 140
wait_until "sub/ still holds: $(ls -A "$files/sub")" empty_dir "$files/sub"
[ -f "$files/a.txt" ] && [ -f "$files/b.txt" ] || fail "the mask deleted outside sub/"
# Nothing is lost: the files wait in the trash, where a peer of the desktop's trash finds them.
[ -f "$XDG_DATA_HOME/Trash/files/a.txt" ] && [ -f "$XDG_DATA_HOME/Trash/files/inner.txt" ] ||
    fail "the deleted files are not in the trash: $(ls -A "$XDG_DATA_HOME/Trash/files")"
if command -v trash-list >/dev/null; then
    # whole: grep -q would end the pipe early; of the FUSE volumes, only this test's own
    listed=$(RUV_TEST_VOLUMES="$work" "$(dirname "$0")/../trash_cli.sh" trash-list)
    grep -q " $files/sub/a.txt\$" <<<"$listed" || fail "trash-list does not list sub/a.txt: $listed"
fi

step "preview the picture: its red fills the preview box"
type_into 100 402 '*.bmp'
click_client 272 164
eval "$(xdotool getwindowgeometry --shell "$window")"
preview_is_red() { # three points of the preview box, corners and centre
    import -window root "$shots/session-preview.png"
    local point pixel
    for point in "$((X + 215)),$((Y + menu_height + 215))" "$((X + 360)),$((Y + menu_height + 324))" \
        "$((X + 505)),$((Y + menu_height + 433))"; do
        pixel=$(convert "$shots/session-preview.png" -format "%[pixel:p{$point}]" info:)
        [ "$pixel" = 'srgb(255,0,0)' ] || [ "$pixel" = red ] || return 1
    done
}
wait_until "the preview box does not show the picture's red" preview_is_red

step "open About from HELP and close it with its button"
xdotool mousemove --window "$window" 155 $((menu_height / 2)) click 1
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^ruvについて$' | head -n1) ||
    fail "the About window did not appear"
import -window root "$shots/session-about.png"
xdotool mousemove --window "$about" $((176 + 68)) $((312 + 16)) click 1
about_hidden() { ! xdotool search --onlyvisible --name '^ruvについて$' >/dev/null; }
wait_until "About is still visible" about_hidden

step "end by the menu: Alt+F, Q"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key q
expect_exit "Alt+F, Q"
[ "$(cat "$files/a.txt")" = alpha ] && [ "$(cat "$files/b.txt")" = bravo ] || fail "files changed at the end"
echo "PASS: a whole session by mouse and keyboard"
