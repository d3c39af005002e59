#!/usr/bin/env bash
# A 1 GiB copy onto a USB stick (exFAT on a loop device) runs beside the real ruv's window: it
# is paused, the other pane opens another folder and previews a picture, a second copy onto the
# stick waits for the first and is cancelled, the first goes on and ends; the stick ends with
# exactly the first file. What each job says is read as a screen reader reads it.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- jobs_on_stick.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

mount_stick 1536
mkdir -p "$work/src/pics"
head -c $((1 << 30)) /dev/zero >"$work/src/big.bin"
head -c $((1 << 20)) /dev/urandom >"$work/src/small.bin"
convert -size 64x64 xc:red "$work/src/pics/red.gif"

start_ruv "$work" "$work/src" "$stick"
jobs_say() { /usr/bin/python3 "$here/read_jobs.py"; }
first_row=$((514 + 20)) second_row=$((514 + 62)) # the rows below the panes
pause_x=596 cancel_x=682

step "copy big.bin onto the stick, and pause it"
click_client 100 176 # big.bin, the left list's first row
click_client $((208 + 64)) $((104 + 12)) # Command1
wait_until "the copy does not show below the panes" jobs_shown
click_client $pause_x $first_row
paused() { jobs_say | grep -q "「big.bin」のコピー.*一時停止中"; }
wait_until "the copy does not say it is paused: $(jobs_say)" paused
import -window root "$shots/jobs-paused.png"

step "meanwhile the left pane opens pics and previews red.gif"
click_client 100 60 # the left directory list
xdotool key End Return
sleep 0.5
click_client 100 176 # red.gif
click_client $((208 + 64)) $((152 + 12)) # Command4
eval "$(xdotool getwindowgeometry --shell "$window")"
preview_is_red() {
    import -window root "$work/preview.png"
    local pixel
    pixel=$(convert "$work/preview.png" -format "%[pixel:p{$((X + 360)),$((Y + menu_height + 324))}]" info:)
    [ "$pixel" = 'srgb(255,0,0)' ] || [ "$pixel" = red ]
}
wait_until "the preview box does not show the picture's red" preview_is_red

step "back in src, a second copy onto the stick waits for the first"
click_client 100 176
xdotool key BackSpace
sleep 0.5
click_client 100 194 # small.bin, the second row
click_client $((208 + 64)) $((104 + 12)) # Command1
waits() { jobs_say | grep -q "「small.bin」のコピー.*待機中: 同じボリュームへの「big.bin」のコピー"; }
wait_until "the second copy does not wait: $(jobs_say)" waits
import -window root "$shots/jobs-waiting.png"

step "cancel the second, resume the first"
click_client $cancel_x $second_row
one_job() { [ "$(jobs_say | grep -c " → ")" = 1 ]; }
wait_until "the second copy did not go: $(jobs_say)" one_job
click_client $pause_x $first_row
done_line() { [[ "$(line)" == "「big.bin」を $stick へコピーしました" ]]; }
for _ in $(seq 60); do done_line && break; sleep 1; done
done_line || fail "the first copy did not end: $(line) / $(jobs_say)"
[ "$(ls -A "$stick")" = big.bin ] || fail "the stick holds: $(ls -A "$stick")"
cmp -s "$work/src/big.bin" "$stick/big.bin" || fail "big.bin differs on the stick"
echo "PASS: two copies onto one stick, one waiting, while the window browsed and previewed"
