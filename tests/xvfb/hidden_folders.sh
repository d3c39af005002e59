#!/usr/bin/env bash
# Folders the desktop hides (".cache", a stick's trash, the trash Windows leaves) stay out of the
# directory list until Ctrl+H shows them, as in the desktop's file managers.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- hidden_folders.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

screen_reader_bus
mkdir -p "$work/home/photos" "$work/home/.cache" "$work/home/.Trash-0" "$work/home/\$RECYCLE.BIN"
start_ruv "$work/home"
rows() { /usr/bin/python3 "$here/list_rows.py" 左のディレクトリ一覧; }
# Whether the list shows $1 (grep reads every row: a reader cut short fails the pipe).
shown() { rows | grep -xF -- "$1" >/dev/null; }
hidden() { ! shown "$1"; }

wait_until "photos is not listed" shown photos
for hidden in .cache .Trash-0 '$RECYCLE.BIN'; do
    hidden "$hidden" || fail "$hidden is listed before Ctrl+H"
done
click_client 60 250 # the left file list
xdotool key ctrl+h
wait_until ".cache is not listed after Ctrl+H" shown .cache
shown .Trash-0 && shown '$RECYCLE.BIN' || fail "Ctrl+H did not show every hidden folder"
import -window root "$shots/hidden-folders.png"
xdotool key ctrl+h
wait_until ".cache is still listed after a second Ctrl+H" hidden .cache
echo "PASS: hidden folders stay hidden, and Ctrl+H shows them"
