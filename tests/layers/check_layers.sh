#!/usr/bin/env bash
# Each folder of src/ includes only from the folders below it: base, then listing, then panes,
# fileops and pictures (which know nothing of each other), then shell. Prints each include that
# breaks this.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../../src}" && pwd)
declare -A may=(
    [base]=""
    [listing]="base"
    [panes]="base listing"
    [fileops]="base listing"
    [pictures]="base"
    [shell]="base listing panes fileops pictures"
)
broken=0
for folder in "${!may[@]}"; do
    while IFS=: read -r file line include; do
        used=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$include")
        [ "$used" = "$folder" ] && continue
        if [[ " ${may[$folder]} " != *" $used "* ]]; then
            echo "${file#"$src"/}:$line: $folder may not include from $used: $include"
            broken=1
        fi
    done < <(grep -rnE '^#include "(base|listing|panes|fileops|pictures|shell)/' "$src/$folder" || true)
done
exit $broken
