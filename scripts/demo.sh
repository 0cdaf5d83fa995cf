#!/usr/bin/env bash
# Installs what the demo needs, builds the app and the simulator and starts the demo: a simulated network with two
# networks and a few dozen peers, the tray app against it, and an auth key to log in with.
# Without a display it runs the app on a virtual X server with a tray of its own and writes
# screenshots of the open panel instead. The simulated daemon lives as long as the app: quitting
# the app or Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --demo
cmake --preset demo
cmake --build --preset demo

bin=build/app/bin
state=build/demo
mkdir -p "$state"
# Every demo starts from the seeded networks, connected, whatever the last one left.
rm -f "$state/state.json"
./scripts/demo-network.sh "$bin" "$state"
daemon_pid=$(cat "$state/daemon.pid")
stop_daemon() { kill "$daemon_pid" 2>/dev/null || true; }

# The simulator stands in for an installed daemon, so the app offers to connect a known network
# again after a disconnect, as it would with the real one installed.
install_dir=$PWD/$state/install
mkdir -p "$install_dir"
for simulated in "$bin"/corvane-daemon-* "$bin"/corvane-linux-* "$bin"/corvane-darwin-*; do
    [[ -e $simulated ]] || continue
    name=${simulated##*/}
    ln -sfn "$PWD/$simulated" "$install_dir/${name%-*-*}"
done
export CORVANE_INSTALL_DIR=$install_dir

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    trap stop_daemon EXIT
    echo "Corvane Network is running: click its icon in the tray, or run" \
        "$bin/corvane-network again to open its panel."
    echo "To log in with the key above: $bin/corvane-network --show-auth-key-window"
    echo "Quit it from its menu (or Ctrl-C here) to end the demo."
    "$bin/corvane-network" </dev/null >>"$state/app.log" 2>&1 || true
    exit 0
fi

# No display: a private X server, a tray, the app, then screenshots.
shots=$state/screenshots
mkdir -p "$shots"
pids=()
cleanup() {
    # The app first, and waited for: it quits cleanly only while its X server is still there.
    if [[ -n ${app:-} ]]; then
        kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_daemon
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display and writes its number. Another X server starting at the
# same moment can take it over, so check that it answers and try again if not.
for _ in 1 2 3; do
    : >"$state/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [[ -s $state/display ]] && break; sleep 0.2; done
    export DISPLAY=:$(tr -d '\n' <"$state/display")
    xdpyinfo >/dev/null 2>&1 && break
    kill "${pids[-1]}" 2>/dev/null || true
done
unset DBUS_SESSION_BUS_ADDRESS
# The app's single-instance lock and socket stay with this demo.
export XDG_RUNTIME_DIR=$PWD/$state/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
trayer --edge top --align right --widthtype request --height 24 --tint 0x303030 \
    --transparent true --alpha 0 >"$state/trayer.log" 2>&1 &
pids+=($!)
"$bin/corvane-network" </dev/null >"$state/app.log" 2>&1 &
app=$!

icon=""
for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --classname corvane-network 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if ((WIDTH <= 64)); then icon=$id; break 2; fi
    done
    sleep 0.2
done
if [[ -z $icon ]]; then
    echo "error: the tray icon did not appear; see $state/app.log" >&2
    exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$icon")"
sleep 6 # a poll or two, so the panel shows the network
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool click 1
sleep 1
import -window root "$shots/panel.png"
echo "Screenshot of the open panel: $shots/panel.png"

# The Devices line is the first line under the connected panel's address and host name.
for id in $(xdotool search --onlyvisible --classname corvane-network); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ((WIDTH > 64)) && break
done
xdotool mousemove $((X + WIDTH / 2)) $((Y + 125))
sleep 0.2
xdotool click 1
sleep 1
import -window root "$shots/devices-popover.png"
echo "Screenshot of the Devices popover: $shots/devices-popover.png"
xdotool key Escape
sleep 0.3
xdotool key Escape

# The round trip: Disconnect, and the panel offers the network to connect again.
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool click 1
sleep 1
for id in $(xdotool search --onlyvisible --classname corvane-network); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ((WIDTH > 64)) && break
done
xdotool mousemove $((X + WIDTH / 2)) $((Y + 156))
sleep 0.2
xdotool click 1
sleep 3
import -window root "$shots/panel-disconnected.png"
echo "Screenshot of the panel after Disconnect: $shots/panel-disconnected.png"
xdotool key Escape

"$bin/corvane-network" --show-auth-key-window
sleep 1
import -window root "$shots/auth-key-window.png"
echo "Screenshot of the auth key window: $shots/auth-key-window.png"
