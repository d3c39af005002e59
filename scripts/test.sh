#!/usr/bin/env bash
# Builds ruv with its tests and runs them all. With --sanitize, the build uses AddressSanitizer
# and UndefinedBehaviorSanitizer, in a separate build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test

preset=dev build="$here/build"
if [ "${1:-}" = --sanitize ]; then
    preset=asan build="$here/build-sanitize"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$here/tests/lsan.supp"
fi
(cd "$here" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset")
cd "$build"
ctest --output-on-failure --timeout 300
