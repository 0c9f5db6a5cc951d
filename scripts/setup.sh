#!/usr/bin/env bash
# Installs what the project needs (Debian packages, only when missing), then configures and
# builds one build tree.
#   scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]   everything: programs, tests, benchmarks
#   scripts/setup.sh --run [BUILD_DIR]                        what building and running the programs need
#   scripts/setup.sh --packages-only [more Debian packages...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=all
case ${1:-} in
--run) mode=run; shift ;;
--packages-only) mode=packages; shift ;;
esac

# Building and running the program, its tools and dovetrail-server.
run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libgl-dev
    libcurl4-openssl-dev libssl-dev zlib1g-dev
    libboost-dev libsqlite3-dev libpq-dev libsystemd-dev libxlsxwriter-dev libzstd-dev
    fonts-wqy-microhei fonts-liberation
)
# The tests, benchmarks and checks on top: a PostgreSQL cluster, HAProxy in front of two servers,
# Xvfb, promtool (prometheus), LibreOffice to read the spreadsheets back, the desktop's validators,
# the formatter, nginx (the server load benchmark's anchor).
test_packages=(
    git clang-format-14 postgresql haproxy
    libbenchmark-dev xvfb xauth
    libreoffice-calc-nogui desktop-file-utils appstream dpkg-dev file prometheus nginx
)
packages=("${run_packages[@]}")
[ "$mode" = run ] || packages+=("${test_packages[@]}")
[ "$mode" != packages ] || packages+=("$@")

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

[ "$mode" != packages ] || exit 0
build=${1:-$root/build}
shift || true
if [ "$mode" = run ]; then
    # A tree configured before (for the tests, say) keeps its options; only the programs are built.
    [ -f "$build/CMakeCache.txt" ] ||
        cmake -S "$root" -B "$build" -G Ninja -DMIRROWBY_TESTS=OFF -DMIRROWBY_BENCH=OFF >/dev/null
    cmake --build "$build" -j2 --target mirrowby mirrowby-lists dovetrail-server
    exit 0
fi
# Tests and benchmarks on, also in a tree that was configured for running only; later arguments
# may turn them off again.
cmake -S "$root" -B "$build" -G Ninja -DMIRROWBY_TESTS=ON -DMIRROWBY_BENCH=ON "$@" >/dev/null
cmake --build "$build" -j2
