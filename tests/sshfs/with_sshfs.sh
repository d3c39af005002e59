#!/usr/bin/env bash
# Runs CMD with a real sshfs volume: an sshd of its own on localhost (throw-away keys, loopback
# only) and an sshfs mount of a folder it serves, named to CMD in RUV_SSHFS (the mount) and
# RUV_SSHFS_BACKING (the folder behind it). With RUV_SSHFS_DELAY_MS set, also a second mount,
# of sshfs's own defaults, through a proxy that gives each connection that round trip, as to a
# distant server: RUV_SSHFS_DISTANT and RUV_SSHFS_DISTANT_BACKING. All are ended and removed
# afterwards, whatever CMD does. Where sshd or sshfs cannot run here, CMD runs with
# RUV_SSHFS_UNAVAILABLE set.
# Usage: with_sshfs.sh CMD...
set -euo pipefail
work=$(mktemp -d)
cleanup() {
    set +e
    for mount in "$work/remote" "$work/distant"; do
        mountpoint -q "$mount" && fusermount3 -u -z "$mount" 2>/dev/null
        mountpoint -q "$mount" && umount -l "$mount"
    done
    [ -n "${proxy:-}" ] && kill "$proxy"
    [ -f "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")"
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -x /usr/sbin/sshd ] || ! command -v sshfs >/dev/null || [ ! -e /dev/fuse ]; then
    RUV_SSHFS_UNAVAILABLE="needs openssh-server, sshfs and FUSE" "$@"
    exit
fi
port=$((20000 + RANDOM % 10000))
mkdir -p "$work/remote" "$work/backing" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/user_key.pub
PasswordAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -f "$work/sshd_config" -E "$work/sshd.log"
for _ in $(seq 50); do [ -f "$work/sshd.pid" ] && break; sleep 0.1; done
if ! sshfs -p "$port" -o "IdentityFile=$work/user_key,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,cache=no,LogLevel=ERROR" \
    "$(id -un)@127.0.0.1:$work/backing" "$work/remote"; then
    RUV_SSHFS_UNAVAILABLE="sshfs could not mount: $(tail -n 3 "$work/sshd.log")" "$@"
    exit
fi
if [ -n "${RUV_SSHFS_DELAY_MS:-}" ]; then
    mkdir -p "$work/distant" "$work/distant-backing"
    coproc PROXY { exec python3 "$(dirname "$0")/delay_proxy.py" "$port" $((RUV_SSHFS_DELAY_MS / 2)); }
    proxy=$PROXY_PID
    read -r proxy_port <&"${PROXY[0]}"
    if sshfs -p "$proxy_port" -o "IdentityFile=$work/user_key,StrictHostKeyChecking=no" \
        -o "UserKnownHostsFile=/dev/null,LogLevel=ERROR" \
        "$(id -un)@127.0.0.1:$work/distant-backing" "$work/distant"; then
        export RUV_SSHFS_DISTANT="$work/distant" RUV_SSHFS_DISTANT_BACKING="$work/distant-backing"
    fi
fi
status=0
RUV_SSHFS="$work/remote" RUV_SSHFS_BACKING="$work/backing" "$@" || status=$?
exit $status
