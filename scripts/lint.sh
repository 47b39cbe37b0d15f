#!/usr/bin/env bash
# `make lint`: every layer including only what it may (check-layers.sh), every tracked C++
# file formatted as .clang-format says, and clang-tidy (.clang-tidy) clean over the sources
# in the build's compile database. Prints what it finds and fails when it finds anything.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
cd "$root"

if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint.sh: $build/compile_commands.json is missing; build first" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
mapfile -t sources < <(git ls-files '*.cpp')
status=0

bash scripts/check-layers.sh || status=1
clang-format --dry-run --Werror "${files[@]}" || status=1

# One clang-tidy per source, in parallel; a file's findings are printed together. Headers
# are checked where the sources include them, generated ones (moc, uic) are not ours.
export build root
tidy() {
    local out
    if ! out="$(clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        --header-filter="^$root/(app|bench|data|tests|tools|ui)/" "$1" 2>&1)"; then
        printf '%s\n' "$out" | grep -v '^[0-9]* warnings\? generated\.$' >&2
        return 1
    fi
}
export -f tidy
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} bash -c 'tidy "$1"' _ {} || status=1

if [ "$status" -eq 0 ]; then
    echo "lint: clean"
fi
exit "$status"
