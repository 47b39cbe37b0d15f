#!/usr/bin/env bash
# Benchmarks, never run as tests: `make bench`. Table directories are generated
# once under the build tree and reused.
set -euo pipefail
build=${1:-build}
data="$build/bench-data"
mkdir -p "$data"
for n in 10000 100000 1000000; do
    if [ ! -f "$data/$n/lek_list.DB" ]; then
        mkdir -p "$data/$n"
        "$build/tools/apteka-admin" init "$data/$n" --generate "$n"
    fi
done
echo "Opening lek_list (sorted by name; the sqlite3 tool sorts by code point, having no Russian collation):"
"$build/bench/bench_open" "$data/10000" "$data/100000" "$data/1000000"
echo "Chart:"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_chart"
