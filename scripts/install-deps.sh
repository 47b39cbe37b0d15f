#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when missing.
# With the argument `fuzz`, also the compiler and runtime of the fuzz targets; with `bench`,
# Qt's SQLite driver for the benchmark's peer.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev
    libsqlite3-dev sqlite3 libicu-dev
    libpq-dev postgresql
    pxlib-dev
    clang-tidy clang-format
    poppler-utils
    fonts-dejavu-core fonts-liberation
    xvfb xauth xdotool x11-utils
    librsvg2-bin desktop-file-utils appstream groff-base dpkg-dev lintian
    strace
)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi
if [ "${1:-}" = bench ]; then
    packages+=(libqt6sql6-sqlite)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
