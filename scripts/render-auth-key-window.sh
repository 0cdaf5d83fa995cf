#!/usr/bin/env bash
# Renders the login form (empty, filled, connecting, with an error; light and dark) to PNG
# files in build/default/renders/, on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target render_auth_key_window
out=build/default/renders
QT_QPA_PLATFORM=offscreen build/default/bin/render_auth_key_window "$out"
echo "Rendered into $out"
