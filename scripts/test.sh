#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build (which also builds the
# benchmarks, so they cannot rot; they are not run), then the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the runner, work-queue and controller tests under
# ThreadSanitizer, and every fuzz target for a short run from its seeds (so none of them rots;
# the README says how to run them for longer). The normal tests run while the other builds
# compile.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# As many tests at once as the presets say (8), but no more than the machine has cores: the
# desktop tests each run a whole desktop, and eight of them on two cores starve each other.
jobs=$(nproc)
((jobs > 8)) && jobs=8

# Runs one test preset in the background, its output kept until it is shown.
start_tests() {
    ctest --preset "$1" --parallel "$jobs" >"$logs/$1.log" 2>&1 &
    eval "pid_$1=$!"
}

# Waits for a preset started with start_tests, shows its output, and records a failure.
finish_tests() {
    local pid_var="pid_$1" status=0
    wait "${!pid_var}" || status=$?
    echo "== $1 tests"
    cat "$logs/$1.log"
    [ "$status" -eq 0 ] || failed+=("$1")
}

failed=()

echo "== default build"
cmake --preset default
cmake --build --preset default
start_tests default

for preset in sanitize tsan fuzz; do
    echo "== $preset build"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
finish_tests default

start_tests sanitize
start_tests tsan
start_tests fuzz
finish_tests tsan
finish_tests fuzz
finish_tests sanitize

echo "== packages"
./scripts/check-package.sh || failed+=(packages)

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All tests passed."
