#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed corpus for a bounded time.
# Usage: fuzz.sh [SECONDS_PER_TARGET]. A crash or a sanitizer report fails it; what a fuzzer
# found stays in build-fuzz/artifacts/ and belongs in the seed corpus as a regression case.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
"$here/scripts/install-deps.sh" fuzz
build="$here/build-fuzz"
(cd "$here" && cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz --target fuzz_wildcard fuzz_paths fuzz_picture)
mkdir -p "$build/artifacts"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
for target in wildcard paths picture; do
    found=$(mktemp -d) # what the run adds; the seeds stay as committed
    # A picture may take 256 MiB to decode (the preview's budget); one allocation past that,
    # or a process past what that and Qt under AddressSanitizer take, is a finding.
    limits=(-rss_limit_mb=3072)
    [ "$target" = picture ] && limits=(-rss_limit_mb=1024 -malloc_limit_mb=320)
    echo "fuzzing $target for ${seconds}s"
    "$build/fuzz/fuzz_$target" "$found" "$here/fuzz/corpus/$target" -max_total_time="$seconds" \
        -max_len=1024 -timeout=10 "${limits[@]}" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" 2>&1 | tail -n 4
    status=${PIPESTATUS[0]}
    rm -rf "$found"
    [ "$status" -eq 0 ] || { echo "fuzz_$target failed: see $build/artifacts/"; exit 1; }
done
echo "fuzzing: 3 targets ran clean"
