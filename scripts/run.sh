#!/usr/bin/env bash
# Builds ruv and starts it in the directory this was called from.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run
(cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release --target ruv)
exec "$here/build-release/src/ruv"
