#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, one after the other, and fails
# when any of them finds a crash, a sanitizer report, a failed property or a hang.
#   fuzz/run.sh BUILD_DIR SECONDS [WORKERS [TARGET...]]
# WORKERS > 1 runs each target in libFuzzer's fork mode on that many processes; TARGETs
# (the <name> of fuzz_<name>) pick some of them. What a run
# adds to the seeds is kept in BUILD_DIR/fuzz-corpus/<name>/ for the next run; a finding
# is left in BUILD_DIR/fuzz-artifacts/ and reproduced with `BUILD_DIR/fuzz/fuzz_<name> FILE`.
# FUZZ_OPTIONS adds libFuzzer options to every target's run (e.g. -detect_leaks=0).
set -euo pipefail

build=$1
seconds=$2
workers=${3:-1}
shift $(($# < 3 ? $# : 3))
picked=" $* "
source_dir=$(cd "$(dirname "$0")" && pwd)

# The table and registry targets sync every write; on a RAM file system that costs nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
summary="$build/fuzz-summary.txt"
printf '%-10s %14s %8s  %s\n' target executions seconds outcome | tee "$summary"
failed=0
ran=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name=$(basename "$target")
    name=${name#fuzz_}
    [ "$picked" = "  " ] || [[ "$picked" == *" $name "* ]] || continue
    corpus="$build/fuzz-corpus/$name"
    log="$build/fuzz-logs/$name.log"
    mkdir -p "$corpus"
    ran=$((ran + 1))
    options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1
        -artifact_prefix="$build/fuzz-artifacts/$name-")
    [ -f "$source_dir/$name.dict" ] && options+=(-dict="$source_dir/$name.dict")
    # Fork mode passes over hangs and running out of memory unless told not to.
    [ "$workers" -gt 1 ] && options+=(-fork="$workers" -ignore_timeouts=0 -ignore_ooms=0)
    read -r -a extra <<<"${FUZZ_OPTIONS:-}"
    options+=("${extra[@]}")
    start=$(date +%s)
    outcome=clean
    if ! "$target" "${options[@]}" "$corpus" "$source_dir/corpus/$name" >"$log" 2>&1; then
        outcome="FAILED, see $log"
        failed=1
    fi
    elapsed=$(($(date +%s) - start))
    # One process prints its total at the end; fork mode only its running count.
    executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' ||
        grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
    printf '%-10s %14s %8s  %s\n' "$name" "${executions:-?}" "$elapsed" "$outcome" | tee -a "$summary"
done
if [ "$ran" -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz" >&2
    exit 1
fi
if [ "$failed" -ne 0 ]; then
    for log in "$build"/fuzz-logs/*.log; do
        if grep -qE 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error|property failed' "$log"; then
            echo "--- $log"
            grep -E -A 12 'property failed|ERROR: ' "$log" | head -n 40
        fi
    done
fi
exit "$failed"
