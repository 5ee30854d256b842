#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config binutils ccache
    libmad0-dev libid3tag0-dev zlib1g-dev
    googletest libgtest-dev
    mpg123 sox libsox-fmt-base lame python3
    libsdl2-dev libpulse-dev pulseaudio pulseaudio-utils
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-tools-dev designer-qt6 xvfb xauth qt6-qpa-plugins
    desktop-file-utils
    dpkg-dev debootstrap lintian
    qt6-declarative-dev qt6-declarative-dev-tools
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
