#!/usr/bin/env bash
# Benchmarks, never run as tests: `make bench`. Table directories are generated
# once under the build tree and reused.
set -euo pipefail
build=${1:-build}
data="$build/bench-data"
mkdir -p "$data"
for n in 10000 32767 100000 1000000; do
    if [ ! -f "$data/$n/lek_list.DB" ]; then
        mkdir -p "$data/$n"
        "$build/tools/apteka-admin" init "$data/$n" --generate "$n" --stress
    fi
done
# The window's benchmark reads its peer through Qt's SQLite driver.
bash "$(dirname "$0")/../scripts/install-deps.sh" bench
# When a PostgreSQL server is installed, copies of the store rooms go to a throw-away cluster of
# this machine (Unix socket), stopped again at the end (its watcher stops it if this script is
# ended early), and the window and the opening are timed on them beside the files.
servers=()
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || command -v initdb >/dev/null; then
    cluster=/tmp/apteka-bench-pg-$$
    bash "$(dirname "$0")/../scripts/pg-cluster.sh" start "$cluster" >/dev/null
    trap 'bash "$(dirname "$0")/../scripts/pg-cluster.sh" stop "$cluster"' EXIT
    for n in 10000 32767 100000 1000000; do
        uri="postgresql:///bench_$n?host=$cluster"
        psql -X -q "postgresql:///postgres?host=$cluster" -c "CREATE DATABASE bench_$n"
        "$build/tools/apteka-admin" copy "$data/$n" "$uri" >/dev/null
        psql -X -q "$uri" -c "VACUUM ANALYZE"
        servers+=("$uri")
    done
fi
echo "The main window: Open, receipt and post through its handlers, beside a QSqlQueryModel peer:"
sizes=(10000 32767 100000 1000000)
for i in "${!sizes[@]}"; do
    n=${sizes[$i]}
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_window" "$data/$n" 100
    if [ ${#servers[@]} -gt 0 ]; then
        QT_QPA_PLATFORM=offscreen "$build/bench/bench_window" --server "${servers[$i]}" "$data/$n" 100
    fi
done
opened=("$data/10000")
if [ ${#servers[@]} -gt 0 ]; then
    opened+=(--server "${servers[2]}" "$data/100000" --server "${servers[3]}" "$data/1000000")
else
    opened+=("$data/100000" "$data/1000000")
fi
echo "Opening lek_list (sorted by name; sqlite3 and psql sort by code point, having no Russian collation):"
"$build/bench/bench_open" "${opened[@]}"
if [ -n "${cluster:-}" ]; then
    bash "$(dirname "$0")/../scripts/pg-cluster.sh" stop "$cluster"
    trap - EXIT
fi
echo "Chart:"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_chart" "$data/10000" "$data/100000" "$data/1000000"
echo "The stock card of a medicine with 100 000 journal entries:"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_card" 1000 100000
echo "The report window with a text of one long line:"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_report" 300000 1000000
echo "A workstation starting while eight clerks book:"
"$build/bench/bench_crowd" 8 40
