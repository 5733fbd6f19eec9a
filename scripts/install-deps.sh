#!/bin/sh
# Installs the Debian 12 packages the build, the tests and the program need.
# Safe to run again: it only calls apt-get when something is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config mold
qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libxkbcommon-dev
qt6-websockets-dev qt6-multimedia-dev qt6-charts-dev qt6-svg-dev qt6-httpserver-dev
qt6-qpa-plugins qt6-translations-l10n
qtkeychain-qt6-dev
libsqlite3-dev zlib1g-dev libspdlog-dev rapidjson-dev
libgtest-dev libgmock-dev libbenchmark-dev
gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
xvfb xauth dbus desktop-file-utils
fonts-dejavu-core
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
