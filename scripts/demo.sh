#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the demo: a simulated network with
# two networks and a few dozen peers, and an auth key to log in with.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

bin=build/default/bin
state=build/demo
mkdir -p "$state"
./scripts/demo-network.sh "$bin" "$state"

suffix=$(ls "$bin" | sed -n 's/^corvane-daemon-//p' | head -n 1)
cat <<MSG

The tray interface is not built yet, so there is no window to open. The simulated daemon is
running; ask it what the app's controller reads every few seconds:

    $bin/corvane-$suffix --socket=\$HOME/.corvane/corvane.sock status --json
    $bin/corvane-$suffix --socket=\$HOME/.corvane/corvane.sock switch --list
MSG
