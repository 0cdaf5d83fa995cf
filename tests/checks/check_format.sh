#!/usr/bin/env bash
# Every C++ file of the tree follows .clang-format.
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
else
    mapfile -t files < <(find src sim tests bench -name '*.h' -o -name '*.cpp')
fi
existing=()
for file in "${files[@]}"; do [ -f "$file" ] && existing+=("$file"); done
clang-format-14 --dry-run --Werror "${existing[@]}"
echo "${#existing[@]} files follow .clang-format"
