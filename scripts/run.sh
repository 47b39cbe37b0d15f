#!/usr/bin/env bash
# `make run`: makes sure the alias "lekbaz" names a directory with tables (demo tables in
# the user's data directory the first time), then starts apteka in that directory.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
admin="$build/tools/apteka-admin"
app="$build/app/apteka"

if [ ! -x "$admin" ]; then
    echo "run.sh: $admin is not built" >&2
    exit 1
fi

if line="$("$admin" alias show lekbaz 2>/dev/null)" && [ -n "$line" ]; then
    data="${line#*=}"
else
    data="${XDG_DATA_HOME:-$HOME/.local/share}/apteka/lekbaz"
    mkdir -p "$data"
    if [ ! -e "$data/kategorii.db" ] || [ ! -e "$data/lek_list.DB" ] || [ ! -e "$data/sklad.db" ]; then
        "$admin" init "$data" --demo
    fi
    "$admin" alias set lekbaz "$data"
fi

# An alias may name a PostgreSQL database: then the report text is read from the tree's copy.
case "$data" in
postgresql://* | postgres://*) workdir="$root/share" ;;
*) workdir="$data" ;;
esac

if [ -f "$root/share/Opisanie3.txt" ] && [ ! -e "$workdir/Opisanie3.txt" ]; then
    cp "$root/share/Opisanie3.txt" "$workdir/"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: set DISPLAY (or run under xvfb-run) to start apteka; the demo tables are in $data"
    exit 0
fi
if [ ! -x "$app" ]; then
    echo "run.sh: $app is not built; the demo tables are in $data" >&2
    exit 1
fi

# The program reads Opisanie3.txt from the current directory.
cd "$workdir"
exec "$app"
