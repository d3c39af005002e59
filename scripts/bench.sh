#!/usr/bin/env bash
# Builds the benchmarks in Release, makes their fixtures in a temporary directory (10k, 100k
# and 1M files, a 1 GiB file, a 6000x4000 JPEG), runs them, removes the fixtures and prints each
# figure beside its baseline. Options go to the harness: --dir PARENT puts the fixtures there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" bench
cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRUV_BUILD_TESTS=OFF -DRUV_BUILD_BENCH=ON >/dev/null
cmake --build "$here/build-bench" --target ruv_bench
exec "$here/build-bench/bench/ruv_bench" --million "$@"
