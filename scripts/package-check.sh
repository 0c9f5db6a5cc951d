#!/usr/bin/env bash
# Builds the Debian package, lists it, installs it on this machine with dpkg (and apt-get for its
# dependencies) and runs the installed program. Needs root (or sudo); it changes this machine.
#   scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

"$root/scripts/setup.sh" --packages-only
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
# Only what the package holds; tests and benchmarks are not installed.
cmake --build "$build" -j2 --target mirrowby mirrowby-updater mirrowby-lists dovetrail-server
(cd "$build" && cpack -G DEB)
package=$(ls -t "$build"/mirrowby_*.deb | head -n 1)

echo "== $package"
dpkg-deb --info "$package"
dpkg-deb --contents "$package"

echo "== installing"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo dpkg -i "$package"; then
    $sudo apt-get update -qq
    $sudo apt-get install -f -y -qq --no-install-recommends
fi
dpkg-query -W -f='${Status}\n' mirrowby | grep -q 'install ok installed'

echo "== running"
command -v mirrowby
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM mirrowby --version
dovetrail-server --version
