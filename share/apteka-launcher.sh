#!/bin/sh
# Started by the desktop entry. apteka reads Opisanie3.txt from its current directory, and a
# menu starts programs in the user's home, so this picks the directory first: the one the
# alias lekbaz names when the report text lies there (a copy the user may have edited, as
# `apteka-admin init --demo` leaves one), else the installed share/apteka. The tables are
# found through the alias either way.
set -eu

prefix=$(cd "$(dirname "$0")/../.." && pwd)
directory="$prefix/share/apteka"
if line=$("$prefix/bin/apteka-admin" alias show lekbaz 2>/dev/null); then
    aliased=${line#*=}
    if [ -f "$aliased/Opisanie3.txt" ]; then
        directory=$aliased
    fi
fi
cd "$directory"
exec "$prefix/bin/apteka"
