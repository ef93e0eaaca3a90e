#!/usr/bin/env bash
# Builds and runs every benchmark (Google Benchmark); results go to stdout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release
for b in "$root"/build-bench/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
