#!/usr/bin/env bash
# Part of `make lint`: each layer includes only the headers HACKING.md allows it. Headers
# are named from the source root ("data/errors/Errors.h"); a name without a folder is one
# beside the including file or a generated one (ui_Unit1.h, moc files).
set -euo pipefail
cd "$(dirname "$0")/.."

errors='data/errors/Errors\.h$'
# The dataset's public headers; TablePrivate.h and TableView.h are the table's insides.
dataset='data/dataset/(Conversions|DataLink|DataSource|Database|Field|Table)\.h$'

allowed() {
    case "$1" in
    data/errors/*) echo '^data/errors/' ;;
    data/engine/*) echo '^data/(errors|engine)/' ;;
    data/schema/*) echo '^data/(errors|engine|schema)/' ;;
    data/dataset/*) echo '^data/(errors|engine|dataset)/' ;;
    data/Unit2.*) echo "^($errors|data/dataset/|data/schema/|data/Unit2\.h$)" ;;
    ui/*) echo "^($errors|$dataset|data/Unit2\.h$|ui/)" ;;
    app/*) echo "^($errors|$dataset|data/Unit2\.h$|ui/|app/)" ;;
    tools/*) echo '^(data/errors/|data/engine/|data/schema/|tools/)' ;;
    *) echo '' ;; # tests/ and bench/ reach whatever they exercise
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
done < <(git ls-files '*.cpp' '*.h')
exit "$status"
