#!/usr/bin/env bash
# Builds ruv and starts it in the directory this was called from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" --target ruv
exec "$here/build/src/ruv"
