#!/bin/sh
# Started by the desktop entry. With no alias lekbaz the program could only fail, so first
# apteka-first-start (beside this script) asks where the store room is and defines the alias;
# cancelling it starts nothing.
# apteka reads Opisanie3.txt from its current directory, and a menu starts programs in the
# user's home, so this then picks the directory: the one the alias lekbaz names when the report
# text lies there (a copy the user may have edited, as `apteka-admin init --demo` leaves one),
# else the installed share/apteka. The tables are found through the alias either way.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix=$(cd "$here/../.." && pwd)
admin="$prefix/bin/apteka-admin"
if ! line=$("$admin" alias show lekbaz 2>/dev/null); then
    status=0
    "$here/apteka-first-start" "$admin" || status=$?
    case $status in
    0) ;;
    1) exit 0 ;;
    *) exit "$status" ;;
    esac
    line=$("$admin" alias show lekbaz 2>/dev/null) || line=
fi
directory="$prefix/share/apteka"
aliased=${line#*=}
if [ -n "$line" ] && [ -f "$aliased/Opisanie3.txt" ]; then
    directory=$aliased
fi
cd "$directory"
exec "$prefix/bin/apteka"
