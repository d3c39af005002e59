#!/usr/bin/env bash
# Builds ruv with its tests and runs them all. With --sanitize, the build uses AddressSanitizer
# and UndefinedBehaviorSanitizer, in a separate build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test

# The test presets set the sanitizers' options and the timeout.
preset=dev
if [ "${1:-}" = --sanitize ]; then
    preset=asan
fi
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
