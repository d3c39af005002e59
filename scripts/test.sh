#!/usr/bin/env bash
# Builds ruv with its tests and runs them all. With --sanitize, the build uses AddressSanitizer
# and UndefinedBehaviorSanitizer, in a separate build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" test

build="$here/build"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = --sanitize ]; then
    build="$here/build-sanitize"
    options=(-DCMAKE_BUILD_TYPE=Debug -DRUV_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$here/tests/lsan.supp"
fi
cmake -S "$here" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 300
