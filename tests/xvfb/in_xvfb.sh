#!/usr/bin/env bash
# Runs a command in an X server of its own (Xvfb) and returns its status.
# - The server never resets (-noreset). By default it resets when its last client leaves and drops
#   a client that connects meanwhile: a helper that sets a property and goes, such as the
#   accessibility bus launcher, made the next client fail with "Can't open display".
# - The server picks a free display itself (-displayfd) and says it only once it accepts clients;
#   xvfb-run -a guesses a free one from lock files, which races with a server still ending.
# - The server has ended before this script does, so the next test never meets it.
# Usage: in_xvfb.sh WIDTHxHEIGHT command [args...]
set -euo pipefail
size=$1
shift
dir=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
# Says what went wrong with the server, with its last words.
server_failed() {
    echo "FAIL: $*:" >&2
    tail -n 20 "$dir/server.log" >&2
}

export XAUTHORITY=$dir/auth
touch "$XAUTHORITY"
cookie=$(mcookie)
# The server reads every cookie in its file whatever display it is filed under.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$dir/display" 2>"$dir/server.log" &
server=$!
number=
read -r number <"$dir/display" || true
[ -n "$number" ] || { server_failed "Xvfb did not start"; exit 1; }
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=:$number
xdpyinfo >/dev/null 2>&1 ||
    { server_failed "Xvfb said it was ready, yet $DISPLAY cannot be opened"; exit 1; }
status=0
"$@" || status=$?
if ! kill -0 "$server" 2>/dev/null; then
    server_failed "Xvfb ended before the command did"
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
