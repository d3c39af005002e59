#!/usr/bin/env bash
# Runs a fault test where its faults can happen for real, also as root:
#   run_in.sh tmpfs CMD...   in a mount namespace with a 64 KiB tmpfs (a disk that fills up)
#   run_in.sh nocaps CMD...  without capabilities, so that permission bits stop even root
# Where the machine cannot do it, CMD runs with RUV_FAULT_UNAVAILABLE set and skips those rows.
set -euo pipefail
mode=$1
shift
case "$mode" in
tmpfs)
    if unshare -Urm true 2>/dev/null; then
        exec unshare -Urm sh -c 'dir=$(mktemp -d) && mount -t tmpfs -o size=64k ruv-full "$dir" &&
            RUV_FAULT_TMPFS="$dir" exec "$@"' sh "$@"
    fi
    RUV_FAULT_UNAVAILABLE="no user and mount namespaces here (unshare -Urm)" exec "$@"
    ;;
nocaps)
    if setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all -- true 2>/dev/null; then
        RUV_FAULT_NOCAPS=1 exec setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all -- "$@"
    fi
    RUV_FAULT_UNAVAILABLE="capabilities cannot be dropped here (setpriv)" exec "$@"
    ;;
*)
    echo "usage: run_in.sh tmpfs|nocaps CMD..." >&2
    exit 2
    ;;
esac
