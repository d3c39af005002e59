#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the real ruv as its exit button does, also while a worker is
# stuck in a volume that does not answer: the window goes at once, and the process ends when
# the volume answers.
# Usage: in_xvfb.sh 1024x768 quit_signals.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
slowfs=$2

mkdir -p "$work/backing/hang"
mount_slowfs "$slowfs"
window_shown() { xdotool search --onlyvisible --name '^メインメニュー$' >/dev/null 2>&1; }
for signal in TERM INT HUP; do
    kill -USR2 "$server" # holds again what names "hang"
    start_ruv "$work" "$work/volume/hang" # the panes' reading is held
    kill -s "$signal" "$ruv_pid"
    for _ in $(seq 20); do window_shown || break; sleep 0.1; done
    window_shown && fail "the window is still shown 2 s after SIG$signal"
    kill -USR1 "$server" # the volume answers: the process may end
    expect_exit "SIG$signal"
    echo "PASS: SIG$signal closed the window at once and ended ruv"
done
