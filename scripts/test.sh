#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

for preset in default sanitize; do
    echo "== $preset build"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# Every fuzz target for a short run from its seeds, so none of them rots; the README says how
# to run them for longer.
echo "== fuzz build"
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
