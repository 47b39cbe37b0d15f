#!/usr/bin/env bash
# Part of `make lint`: each layer includes only the headers HACKING.md allows it. Headers
# are named from the source root ("data/errors/Errors.h"); a name without a folder is one
# beside the including file or a generated one (ui_Unit1.h, moc files). Above the engine, only
# the door's headers and the rows in memory may be named, and no library the engine keeps for
# itself (SQLite, libpq, ICU) may be included at all.
set -euo pipefail
cd "$(dirname "$0")/.."

errors='data/errors/Errors\.h$'
# The storage door: the headers at the top of data/engine/; sqlite/ and postgres/ are the
# engines' own. rows/ holds the rows in memory that the dataset and the tools read.
door='data/engine/[^/]+\.h$|data/engine/rows/'
# The dataset's public headers; TablePrivate.h and RecordView.h are the table's insides.
dataset='data/dataset/(Conversions|DataLink|DataSource|Database|Field|PostedEditLog|StockJournal|Table)\.h$'
# The libraries the engine alone links.
engineOnly='^(sqlite3\.h|sqlite3ext\.h|libpq-fe\.h|libpq/.*|unicode/.*)$'

allowed() {
    case "$1" in
    data/errors/*) echo '^data/errors/' ;;
    data/engine/*) echo '^data/(errors|engine)/' ;;
    data/schema/*) echo "^(data/errors/|$door|data/schema/)" ;;
    data/dataset/*) echo "^(data/errors/|$door|data/dataset/)" ;;
    data/Unit2.*) echo "^($errors|data/dataset/|data/schema/|data/Unit2\.h$)" ;;
    ui/print/*) echo "^($errors|ui/print/)" ;;
    ui/*) echo "^($errors|$dataset|data/(Unit2|EventLog)\.h$|ui/)" ;;
    app/*) echo "^($errors|$dataset|data/(Unit2|EventLog)\.h$|ui/|app/)" ;;
    launcher/*) echo '^(ui/controls/(Dialogs|ErrorTrap)\.h$|launcher/)' ;;
    tools/*) echo "^(data/errors/|$door|data/schema/|ui/print/|tools/)" ;;
    *) echo '' ;; # tests/, bench/ and fuzz/ reach whatever they exercise
    esac
}

status=0
while IFS= read -r file; do
    pattern="$(allowed "$file")"
    [ -n "$pattern" ] || continue
    while IFS=: read -r line header; do
        if [[ "$header" == ../* ]] || { [[ "$header" == */* ]] && ! [[ "$header" =~ $pattern ]]; }; then
            echo "$file:$line: includes \"$header\", which its layer may not (see HACKING.md)" >&2
            status=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
    [[ "$file" == data/engine/* ]] && continue
    while IFS=: read -r line header; do
        if [[ "$header" =~ $engineOnly ]]; then
            echo "$file:$line: includes <$header>, which only the engine may (see HACKING.md)" >&2
            status=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" |
        sed -E 's/^([0-9]+):[^<]*<([^>]+)>.*/\1:\2/')
done < <(git ls-files '*.cpp' '*.h')
exit "$status"
