#!/usr/bin/env bash
# Builds ruv with its tests and runs them all. With --sanitize, the build uses AddressSanitizer
# and UndefinedBehaviorSanitizer, in a separate build folder; with --tsan, ThreadSanitizer, for the
# tests of the parts without widgets (see the tsan test preset).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test

# The test presets set the sanitizers' options and the timeout.
preset=dev
case "${1:-}" in
--sanitize) preset=asan ;;
--tsan) preset=tsan ;;
esac
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
