#!/usr/bin/env bash
# Builds the two Debian packages (mirrowby, the desktop program; dovetrail-server, the service),
# lists them, installs each on this machine with dpkg (and apt-get for its dependencies) and runs
# the installed programs. Needs root (or sudo); it changes this machine.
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

# The program's package depends on the libraries it links, found by dpkg-shlibdeps, and on
# libcurl, which it loads by name at the first request (named by hand). Trixie's names end in t64.
program=$(ls -t "$build"/mirrowby_*.deb | head -n 1)
depends=$(dpkg-deb -f "$program" Depends)
for library in libssl3 libxlsxwriter4 libzstd1 libcurl4; do
    if ! grep -qE "(^|[ ,|])${library}(t64)?( |,|$)" <<<"$depends"; then
        echo "the mirrowby package does not depend on $library: $depends" >&2
        exit 1
    fi
done
# The server links the ground floor alone: none of the program's windows, export or results
# journal libraries.
server=$(ls -t "$build"/dovetrail-server_*.deb | head -n 1)
server_depends=$(dpkg-deb -f "$server" Depends)
for library in libxlsxwriter libzstd libqt6widgets libqt6gui; do
    if grep -qE "(^|[ ,|])${library}" <<<"$server_depends"; then
        echo "the dovetrail-server package depends on $library: $server_depends" >&2
        exit 1
    fi
done

export DEBIAN_FRONTEND=noninteractive
for name in mirrowby dovetrail-server; do
    package=$(ls -t "$build/${name}_"*.deb | head -n 1)
    echo "== $package"
    dpkg-deb --info "$package"
    dpkg-deb --contents "$package"

    echo "== installing $name"
    if ! $sudo dpkg -i "$package"; then
        $sudo apt-get update -qq
        $sudo apt-get install -f -y -qq --no-install-recommends
    fi
    dpkg-query -W -f='${Status}\n' "$name" | grep -q 'install ok installed'
done

echo "== running"
command -v mirrowby dovetrail-server
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM mirrowby --version
dovetrail-server --version
# Each package holds only its own programs.
if dpkg -L mirrowby | grep -q 'dovetrail-server'; then
    echo "the mirrowby package holds the server" >&2
    exit 1
fi
if dpkg -L dovetrail-server | grep -q 'bin/mirrowby'; then
    echo "the dovetrail-server package holds the program" >&2
    exit 1
fi
