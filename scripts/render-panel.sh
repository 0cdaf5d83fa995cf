#!/usr/bin/env bash
# Renders the panel in every state, and its popovers, to PNG files (light and dark palettes)
# in build/default/panel-renders, on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target render_panel -j6
out=build/default/panel-renders
QT_QPA_PLATFORM=offscreen build/default/bin/render_panel "$out"
echo "Rendered into $out"
