#!/usr/bin/env bash
# Builds the Debian packages and checks them as a distribution would: the desktop entry, the
# AppStream metadata, and lintian, which must report no errors.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset package >/dev/null
cmake --build --preset package
rm -rf build/package/debs
cpack --preset package

desktop-file-validate src/app/desktop/*.desktop
# The login entry the app writes for --autostart on, into a throw-away config folder.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config build/package/bin/corvane-network --autostart on
desktop-file-validate "$config"/autostart/*.desktop
appstreamcli validate --no-net build/package/packaging/com.corvane.network.metainfo.xml

# Errors fail the check; warnings are shown.
report=$(lintian --tag-display-limit 0 build/package/debs/*.deb 2>&1 | grep -v 'root privileges' || true)
[ -n "$report" ] && echo "$report"
if grep -q '^E:' <<<"$report"; then
    echo "lintian reported errors" >&2
    exit 1
fi
echo "Packages: $(ls build/package/debs/*.deb | tr '\n' ' ')"
