#!/usr/bin/env bash
# Starts the simulated daemon for the demo on the per-user socket the app uses
# ($HOME/.corvane/corvane.sock), seeded with two networks and a few dozen peers, and prints a
# fresh auth key to log in with. The daemon keeps running in the background; SIGTERM stops it
# cleanly (kill <PID>).
#
# usage: scripts/demo-network.sh BIN_FOLDER STATE_FOLDER
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BIN_FOLDER STATE_FOLDER" >&2
    exit 2
fi
bin=$1
state=$2

daemon=$(find "$bin" -maxdepth 1 -name 'corvane-daemon-*' -type f -perm -u+x | sort | head -n 1)
if [[ -z $daemon ]]; then
    echo "error: no corvane-daemon-* in $bin; build the project first" >&2
    exit 1
fi
client=$bin/corvane-${daemon##*/corvane-daemon-}
socket=$HOME/.corvane/corvane.sock
log=$state/daemon.log
pidfile=$state/daemon.pid
mkdir -p "$state" "$HOME/.corvane"

answers() {
    local out
    out=$("$client" --socket="$socket" status --json 2>&1) || return 1
    [[ $out != *error* ]]
}

if answers; then
    pid=$(cat "$pidfile" 2>/dev/null || echo "unknown")
    echo "A simulated daemon already answers on $socket (PID $pid)."
else
    "$daemon" --socket="$socket" --state="$state/state.json" --demo-seed \
        </dev/null >>"$log" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq 100); do
        answers && break
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "error: the simulated daemon did not start; the end of $log:" >&2
            tail -n 5 "$log" >&2
            exit 1
        fi
        sleep 0.1
    done
    if ! answers; then
        echo "error: the simulated daemon (PID $pid) does not answer on $socket" >&2
        exit 1
    fi
    echo "Simulated daemon running (PID $pid) on $socket; log in $log; stop it with: kill $pid"
fi

if [[ -e /var/run/corvane.sock ]]; then
    echo "note: /var/run/corvane.sock exists, so the app will talk to that daemon instead." >&2
fi

key=$("$daemon" --socket="$socket" issue-key acme-corp)
echo "Auth key for the network acme-corp: $key"
echo "Paste it into the app's auth key window (any device name; dev-... uses the development server)."
