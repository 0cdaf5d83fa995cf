#!/usr/bin/env bash
# The layer check must refuse an upward include and an include by bare name, and pass the
# unchanged copy, so that a broken check cannot pass silently.
set -euo pipefail
check=$1 src=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

cp -r "$src" "$tree/src"
python3 "$check" "$tree/src" || { echo "the unchanged tree was refused" >&2; exit 1; }

expect_refused() {
    local file=$1 line=$2 message=$3
    rm -rf "$tree/planted" && cp -r "$src" "$tree/planted"
    printf '%s\n' "$line" >>"$tree/planted/$file"
    if output=$(python3 "$check" "$tree/planted" 2>&1); then
        echo "not refused: $line in $file" >&2
        exit 1
    fi
    grep -qF "$message" <<<"$output" || { echo "unexpected report: $output" >&2; exit 1; }
}

expect_refused core/WorkQueue.cpp '#include "ui/MenuBarView.h"' 'core/ may not include ui/'
expect_refused models/ProfileText.cpp '#include "update/UpdateService.h"' 'models/ may not include update/'
expect_refused ui/Divider.cpp '#include "tray/TrayShell.h"' 'ui/ may not include tray/'
expect_refused tray/PanelWindow.cpp '#include "app/CorvaneApp.h"' 'tray/ may not include app/'
expect_refused ui/Divider.cpp '#include "WorkQueue.h"' 'is not a path from src/'
echo "layer check refuses every planted include"
