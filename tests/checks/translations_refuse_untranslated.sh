#!/usr/bin/env bash
# The translation check must pass the tree as it is and refuse a text nobody translated, a
# translation marked unfinished and one that drops a placeholder, so that a broken check cannot
# pass silently.
set -euo pipefail
check=$1 lupdate=$2 root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ts=("$root"/translations/*.ts)

run() { python3 "$check" "$lupdate" "$@"; }
run "$root/src" -- "${ts[@]}" >/dev/null || { echo "the unchanged tree was refused" >&2; exit 1; }

expect_refused() {
    local what=$1 message=$2
    shift 2
    if output=$(run "$@" 2>&1); then
        echo "not refused: $what" >&2
        exit 1
    fi
    grep -qF -- "$message" <<<"$output" || { echo "unexpected report for $what: $output" >&2; exit 1; }
}

# A copy of the .ts files with one translation changed by sed, which must have matched.
planted() {
    local name=$1 expression=$2
    rm -rf "$work/ts" && mkdir "$work/ts" && cp "${ts[@]}" "$work/ts/"
    cp "$work/ts/$name" "$work/before"
    sed -i "$expression" "$work/ts/$name"
    if cmp -s "$work/before" "$work/ts/$name"; then
        echo "the plant did not take: $expression in $name" >&2
        exit 1
    fi
}

cat >"$work/Planted.cpp" <<'CPP'
#include <QCoreApplication>
QString planted() { return QCoreApplication::translate("Planted", "A text nobody translated"); }
CPP
expect_refused "a new text" "corvane_ja.ts: Planted: 'A text nobody translated': untranslated" \
    "$root/src" "$work/Planted.cpp" -- "${ts[@]}"

planted corvane_de.ts 's|<translation>Trennen</translation>|<translation type="unfinished">Trennen</translation>|'
expect_refused "an unfinished translation" "corvane_de.ts: PanelCommands: 'Disconnect': unfinished" \
    "$root/src" -- "$work"/ts/*.ts

planted corvane_fr.ts 's|>Se connecter (%1)<|>Se connecter<|'
expect_refused "a dropped placeholder" "corvane_fr.ts: PanelCommands: 'Connect (%1)': placeholders differ" \
    "$root/src" -- "$work"/ts/*.ts
echo "translation check refuses every planted fault"
