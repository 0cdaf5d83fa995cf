#!/usr/bin/env bash
# Measures the tray app at rest against the simulated daemon, on a private Xvfb with a tray:
# CPU time and wakeups (context switches of all its threads) over a window of idle polling at
# the real 5-second interval, and resident memory, for a network of PEERS devices.
#
# usage: bench/tray_idle.sh [BIN_FOLDER] [PEERS] [SECONDS]
set -euo pipefail
bin=${1:-build/bench/bin}
peers=${2:-100}
seconds=${3:-60}
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; sleep 0.5; rm -rf "$work"; }
trap cleanup EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME/.corvane" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
daemon=$(find "$bin" -maxdepth 1 -name 'corvane-daemon-*' | head -n 1)
"$daemon" --socket="$HOME/.corvane/corvane.sock" --peers="$peers" --demo-seed >/dev/null 2>&1 &
pids+=($!)
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.2; done
export DISPLAY=:$(tr -d '\n' <"$work/display")
unset DBUS_SESSION_BUS_ADDRESS
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
"$bin/corvane-network" >/dev/null 2>&1 &
app=$!
pids=("$app" "${pids[@]}")
sleep 10 # start-up and the first polls

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
switches() {
    cat /proc/"$app"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'
}
rss() { awk '/VmRSS/ {print $2}' "/proc/$app/status"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(switches)
sleep "$seconds"
t1=$(ticks); s1=$(switches)
awk -v t=$((t1 - t0)) -v hz="$hz" -v s=$((s1 - s0)) -v secs="$seconds" -v peers="$peers" \
    -v rss="$(rss)" 'BEGIN {
        printf "peers %d: CPU %.3f %% of a core over %d s, %.2f wakeups/s (polls included), RSS %.1f MB\n",
            peers, 100 * t / hz / secs, secs, s / secs, rss / 1024 }'
