#!/usr/bin/env bash
# Builds the benchmarks in Release, makes their fixtures in a temporary directory (10k, 100k
# and 1M files, a 1 GiB file, a 6000x4000 JPEG), runs them, removes the fixtures and prints each
# figure beside its baseline. Options go to the harness: --dir PARENT puts the fixtures there.
# It also starts, for its own rows and only while they run: a FUSE volume that takes 2 s for
# every operation, the real ruv under Xvfb on a volume that hangs, and an sshd on localhost with
# an sshfs mount of it (throw-away keys). What cannot be started here is left out of the table.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" bench
build="$here/build-bench"
(cd "$here" && cmake --preset bench >/dev/null && cmake --build --preset bench --target ruv_bench slowfs ruv minimal_window)

work=$(mktemp -d)
cleanup() {
    set +e
    pkill -USR1 -f "$build/bench/slowfs" # lets every held operation go
    for mount in $(awk -v work="$work" 'index($2, work) == 1 {print $2}' /proc/mounts); do
        umount -l "$mount"
    done
    rm -rf "$work"
}
trap cleanup EXIT
options=(--million --dir "$work" --slowfs "$build/bench/slowfs")

# Closing while a listing hangs, measured from outside the real program.
if read -r gone ended statuses < <("$here/tests/xvfb/in_xvfb.sh" 1024x768 \
    "$here/bench/close_on_hung_volume.sh" "$build/src/ruv" "$build/bench/slowfs" 5 2>/dev/null); then
    options+=(--figure "exit while listing hangs, gone|$gone|1000")
    options+=(--figure "  hung volume answers, ended|$ended|1000")
    [ -z "$(echo "$statuses" | tr -d ' 0')" ] || echo "exit statuses: $statuses" >&2
fi

# Start-up and memory beside a minimal Qt Widgets window, the same window showing a line of
# Japanese (what loading fonts alone costs) and doublecmd-qt where installed, measured from
# outside: exec until the first list (the window's text) is painted, or for doublecmd-qt until
# its window is mapped, then the resident memory. The programs take turns.
startup=(+painted env QT_LOGGING_RULES=ruv.startup.debug=true "$build/src/ruv"
    -- +painted "$build/bench/minimal_window" -- +painted "$build/bench/minimal_window" --text)
command -v doublecmd >/dev/null &&
    startup+=(-- 'Double Commander.*' env HOME="$work/doublecmd-home" doublecmd)
mapfile -t figures < <("$here/tests/xvfb/in_xvfb.sh" 1024x768 \
    "$here/bench/startup.sh" 15 "${startup[@]}" || true)
if [ ${#figures[@]} -ge 3 ]; then
    read -r ruvMs ruvRss <<<"${figures[0]}"
    read -r minimalMs minimalRss <<<"${figures[1]}"
    read -r textMs textRss <<<"${figures[2]}"
    options+=(--ratio "start-up to first painted list / minimal|$ruvMs|$minimalMs|1.3")
    options+=(--ratio "  / minimal window painting Japanese|$ruvMs|$textMs|1.2")
    options+=(--ratio "memory after start, ruv / minimal|$ruvRss|$minimalRss|1.3")
    options+=(--ratio "  / minimal window with Japanese text|$ruvRss|$textRss|1.15")
    if [ ${#figures[@]} -ge 4 ]; then
        read -r dcMs _ <<<"${figures[3]}"
        options+=(--ratio "start-up, ruv / doublecmd-qt|$ruvMs|$dcMs|0.5")
    fi
fi

# A remote volume: sshfs to an sshd of our own on localhost, the one the tests use; and the same
# through a proxy that gives it a distant server's round trip of 40 ms.
run_bench() {
    if [ -n "${RUV_SSHFS:-}" ]; then
        options+=(--remote "$RUV_SSHFS" "$RUV_SSHFS_BACKING")
        [ -n "${RUV_SSHFS_DISTANT:-}" ] &&
            options+=(--distant "$RUV_SSHFS_DISTANT" "$RUV_SSHFS_DISTANT_BACKING")
    else
        echo "no sshfs to a local sshd here (${RUV_SSHFS_UNAVAILABLE:-}): the sshfs rows are" \
            "left out" >&2
    fi
    "$build/bench/ruv_bench" "${options[@]}" "$@"
}
export -f run_bench
export build
RUV_SSHFS_DELAY_MS=40 "$here/tests/sshfs/with_sshfs.sh" bash -c "$(declare -p options); run_bench \"\$@\"" bash "$@"
