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
echo "The main window: Open, bookings and posts through its handlers, beside a QSqlQueryModel peer."
echo "Each size's block: Open (its first in a fresh process, then the median of seven), Close and"
echo "Open again, a receipt or issue through btnVipolnitClick (list re-read, chart and journal"
echo "entry included) beside its stock record's one-row write alone, posts edited in the list,"
echo "the peer's reading of the same join; peak resident memory after the first Open and over the"
echo "whole run against the three table files' size, and resident memory after the first and the"
echo "last of 1000 bookings (equal when bookings keep nothing):"
sizes=(10000 32767 100000 1000000)
for i in "${!sizes[@]}"; do
    n=${sizes[$i]}
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_window" "$data/$n" 1000
    if [ ${#servers[@]} -gt 0 ]; then
        QT_QPA_PLATFORM=offscreen "$build/bench/bench_window" --server "${servers[$i]}" "$data/$n" 1000
    fi
done
opened=("$data/10000")
if [ ${#servers[@]} -gt 0 ]; then
    opened+=(--server "${servers[2]}" "$data/100000" --server "${servers[3]}" "$data/1000000")
else
    opened+=("$data/100000" "$data/1000000")
fi
echo "Opening lek_list (sorted by name; sqlite3 and psql sort by code point, having no Russian collation),"
echo "each size in a process of its own; memory is what the plain opening left resident, against the"
echo "file of lek_list alone:"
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
echo "Start-up until the main window's first painting is done, against a bare Qt window of its size,"
echo "each started anew; offscreen, then on an X server (Xvfb) when xvfb-run is installed:"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_startup" 15
if command -v xvfb-run >/dev/null; then
    xvfb-run -a env QT_QPA_PLATFORM=xcb "$build/bench/bench_startup" 15
fi
