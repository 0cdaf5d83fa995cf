#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, if any is missing;
# with --demo only those the demo needs.
set -euo pipefail

# What the app and the simulator build with, and what the demo runs them on: a virtual X server,
# a tray and the tools that take its screenshots.
demo_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev qt6-wayland libxkbcommon-dev libxcb1-dev libsimdjson-dev
    # Translations: the LinguistTools CMake package, lupdate and lrelease, Qt's own .qm files.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    xvfb xauth trayer x11-utils xdotool imagemagick dbus fonts-dejavu-core
)

# Everything else the tests, the benchmarks and the packaging need.
test_packages=(
    python3 clang-format-14 libbenchmark-dev
    x11-xserver-utils
    # The accessibility test (tests/a11y): the AT-SPI bus and registry, and Python's client of
    # it, run by the system's /usr/bin/python3.
    at-spi2-core python3-pyatspi
    # A small Japanese font, for the panel rendered in Japanese.
    fonts-vlgothic
    # The desktop tests (tests/e2e-desktop): each desktop's window manager and panel. KDE Plasma
    # (kded5 holds the StatusNotifierWatcher; the colour schemes come with the Breeze style, and
    # Plasma's portal backend passes a switch of scheme on to the app), XFCE (the panel's status
    # tray is built in), LXQt's panel with its themes under openbox.
    plasma-workspace plasma-desktop kwin-x11 kded5 kde-style-breeze xdg-desktop-portal-kde
    xfwm4 xfce4-panel xfconf
    lxqt-panel lxqt-themes openbox
    # The desktop tests on Wayland: GNOME Shell headless with the AppIndicator extension (its
    # settings in dconf, pipewire for the remote desktop's pointer), sway with waybar and
    # XWayland, the Wayland client library for the test's virtual pointer, and OCR to read what
    # a window shows. The desktop portal with its GTK backend gives GNOME's colour scheme to the
    # app.
    gnome-shell mutter gnome-shell-extension-appindicator gnome-screenshot
    xdg-desktop-portal xdg-desktop-portal-gtk
    dconf-gsettings-backend libglib2.0-bin pipewire wireplumber
    sway waybar grim xwayland libwayland-dev tesseract-ocr tesseract-ocr-eng
    # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
    clang libclang-rt-14-dev
    # Packaging and its checks.
    dpkg-dev file desktop-file-utils appstream lintian
)

# --demo: only what the demo needs; otherwise everything.
packages=("${demo_packages[@]}")
case ${1:-} in
--demo) ;;
"") packages+=("${test_packages[@]}") ;;
*) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
