#!/usr/bin/env bash
# Start-up and memory of programs as a person sees them, from outside the process: the time from
# exec to its window being mapped, or with the title "+painted" to the wall-clock time the
# program prints as "painted at NS" on standard error once its first paint is on the screen;
# and its resident memory a moment later, in a directory of ten files. The programs take turns,
# run after run, so that a busy moment of the machine falls on all of them alike. Prints, for
# each program in the order given, the medians of RUNS runs: "MS RSS_KIB". A program that shows
# nothing within 15 s counts as 15 s. Run in an X server (tests/xvfb/in_xvfb.sh).
# Usage: startup.sh RUNS TITLE PROGRAM [ARGS...] [-- TITLE PROGRAM [ARGS...]]...
set -euo pipefail
runs=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 10); do echo "$i" >"$work/file$i.txt"; done

# One program per line: its title, then its command, separated by tabs.
programs=()
while [ $# -gt 0 ]; do
    program=$1
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        program+=$'\t'$1
        shift
    done
    [ $# -gt 0 ] && shift # the --
    programs+=("$program")
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() { # TITLE PROGRAM [ARGS...]: appends one run's figures to $work/ms.N and $work/rss.N
    local title=$1 n=$2
    shift 2
    local start pid painted=
    start=$(date +%s%N)
    (cd "$work" && exec "$@" >/dev/null 2>"$work/stderr") &
    pid=$!
    # xdotool's own --sync looks only every half second: look every few milliseconds instead.
    for ((tries = 0; tries < 3000; ++tries)); do
        if [ "$title" = +painted ]; then
            painted=$(awk '/painted at [0-9]+ ns/ { print $(NF - 1); exit }' "$work/stderr")
            [ -n "$painted" ] && break
        else
            xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && break
        fi
        sleep 0.005
    done
    echo $(((${painted:-$(date +%s%N)} - start) / 1000000)) >>"$work/ms.$n"
    sleep 1
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" >>"$work/rss.$n"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
for _ in $(seq "$runs"); do
    for n in "${!programs[@]}"; do
        IFS=$'\t' read -r -a command <<<"${programs[$n]}"
        title=${command[0]}
        measure "$title" "$n" "${command[@]:1}"
    done
done
for n in "${!programs[@]}"; do
    echo "$(median <"$work/ms.$n") $(median <"$work/rss.$n")"
done
