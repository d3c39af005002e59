#!/usr/bin/env bash
# Runs a trash-cli command (trash-list, trash-restore) that sees, of the FUSE volumes mounted on
# this machine, only those at or below the folders named in RUV_TEST_VOLUMES (a colon-separated
# list): trash-cli reads the trash of every mounted volume, and another program's broken FUSE
# mount (EIO) makes it crash. The others are hidden in a mount namespace of the command's own.
# Without root, the command runs as it is.
# Usage: RUV_TEST_VOLUMES=/tmp/a:/tmp/b trash_cli.sh trash-list [args...]
set -euo pipefail
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    exec "$@"
fi
exec unshare --mount --propagation private bash -c '
    IFS=: read -r -a ours <<<"${RUV_TEST_VOLUMES:-}"
    while read -r _ point type _; do
        case $type in fuse | fuse.* | fuseblk) ;; *) continue ;; esac
        point=$(printf "%b" "$point")
        keep=no
        for folder in "${ours[@]}"; do
            case $point in "$folder" | "$folder"/*) keep=yes ;; esac
        done
        [ "$keep" = yes ] || umount -l "$point" 2>/dev/null || true
    done </proc/self/mounts
    exec "$@"' trash_cli "$@"
