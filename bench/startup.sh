#!/usr/bin/env bash
# Start-up and memory of a program as a person sees them, from outside the process: the time from
# exec to its window being mapped, and its resident memory a moment later, in a directory of ten
# files. Prints the medians of RUNS runs: "MS RSS_KIB". Run under xvfb-run.
# Usage: startup.sh RUNS WINDOW_TITLE PROGRAM [ARGS...]
set -euo pipefail
runs=$1 title=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 10); do echo "$i" >"$work/file$i.txt"; done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/ms"
: >"$work/rss"
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    (cd "$work" && exec "$@" >/dev/null 2>&1) &
    pid=$!
    # xdotool's own --sync looks only every half second: look every few milliseconds instead.
    for ((tries = 0; tries < 3000; ++tries)); do
        xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && break
        sleep 0.005
    done
    echo $((($(date +%s%N) - start) / 1000000)) >>"$work/ms"
    sleep 1
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" >>"$work/rss"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
echo "$(median <"$work/ms") $(median <"$work/rss")"
