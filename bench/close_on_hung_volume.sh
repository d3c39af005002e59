#!/usr/bin/env bash
# Under Xvfb: the real ruv started in a directory whose reading hangs (slowfs), its exit button
# pressed; how long until the window is gone, and, once the volume answers, until the process
# has ended. Prints the two medians in ms and the exit statuses seen. A run that waits longer
# than the limit counts as the limit, and its process is killed: a regression shows as a figure
# over its target, never as a bench that hangs.
# Usage: in_xvfb.sh 1024x768 close_on_hung_volume.sh path/to/ruv path/to/slowfs [RUNS]
set -euo pipefail
ruv=$1 slowfs=$2 runs=${3:-5}
limitMs=10000
work=$(mktemp -d)
server= pid=
cleanup() {
    set +e
    [ -n "$server" ] && kill -USR1 "$server" 2>/dev/null
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    umount -l "$work/volume" 2>/dev/null
    [ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM
now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

gone=() ended=() statuses=()
for _ in $(seq "$runs"); do
    mkdir -p "$work/backing/hang" "$work/volume"
    "$slowfs" "$work/backing" "$work/volume" 2>/dev/null &
    server=$!
    for _ in $(seq 50); do [ -d "$work/volume/hang" ] && break; sleep 0.1; done
    (cd "$work/volume/hang" && exec "$ruv") &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^メインメニュー$' | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    sleep 0.5
    start=$(now)
    # The exit button, in the client area under the menu bar.
    xdotool mousemove --window "$window" $((208 + 64)) $((HEIGHT - 514 + 472 + 12)) click 1
    while xdotool search --onlyvisible --name '^メインメニュー$' >/dev/null 2>&1 \
        && [ $((($(now) - start) / 1000000)) -lt $limitMs ]; do sleep 0.01; done
    gone+=($((($(now) - start) / 1000000)))
    start=$(now)
    kill -USR1 "$server"
    while kill -0 "$pid" 2>/dev/null && [ $((($(now) - start) / 1000000)) -lt $limitMs ]; do
        sleep 0.01
    done
    kill -KILL "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    ended+=($((($(now) - start) / 1000000)))
    statuses+=("$status")
    pid=
    umount -l "$work/volume" || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
done
echo "$(printf '%s\n' "${gone[@]}" | median) $(printf '%s\n' "${ended[@]}" | median) ${statuses[*]}"
