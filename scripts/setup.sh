#!/usr/bin/env bash
# Installs what the project needs (Debian packages, only when missing), then configures and
# builds one build tree.
#   scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
#   scripts/setup.sh --packages-only [more Debian packages...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

packages=(
    g++ cmake ninja-build pkg-config git clang-format-14
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev
    libcurl4-openssl-dev libssl-dev zlib1g-dev
    libboost-dev libsqlite3-dev libpq-dev postgresql libxlsxwriter-dev libzstd-dev
    libbenchmark-dev xvfb xauth fonts-wqy-microhei fonts-liberation
    libreoffice-calc-nogui desktop-file-utils appstream dpkg-dev file prometheus
)
[ "$build" != --packages-only ] || packages+=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$build" != --packages-only ] || exit 0
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j2
