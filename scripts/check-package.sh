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

# The app's package carries the polkit rule that lets a login start the daemon's unit (the text
# --install-daemon installs), readable by polkit and changeable by root alone.
rule=./usr/share/polkit-1/rules.d/50-corvane-daemon.rules
app_deb=$(ls build/package/debs/corvane-network_*.deb)
grep -q -- "^-rw-r--r-- root/root .* ${rule}\$" <<<"$(dpkg-deb --contents "$app_deb")" ||
    { echo "$app_deb holds no $rule of mode 0644 and root's" >&2; exit 1; }
grep -qF 'action.lookup("unit") == "corvane-daemon.service"' \
    <<<"$(dpkg-deb --fsys-tarfile "$app_deb" | tar -xO "$rule")" ||
    { echo "$app_deb: $rule names another unit" >&2; exit 1; }

# Errors fail the check; warnings are shown.
report=$(lintian --tag-display-limit 0 build/package/debs/*.deb 2>&1 | grep -v 'root privileges' || true)
[ -n "$report" ] && echo "$report"
if grep -q '^E:' <<<"$report"; then
    echo "lintian reported errors" >&2
    exit 1
fi
echo "Packages: $(ls build/package/debs/*.deb | tr '\n' ' ')"
