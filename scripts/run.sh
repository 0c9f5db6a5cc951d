#!/usr/bin/env bash
# Builds the programs (not the tests) and starts the program. When nothing answers on the configured service host
# and that host is this machine, dovetrail-server is started first with its demo data (accounts
# demo/demo123 and trial/trial123) and stopped again when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" --run "$build"

# service/host as the program reads it: from its settings file, or its default.
host=$("$build/bin/mirrowby" --print-setting service/host)
address=${host%:*}
port=${host##*:}
[ "$port" != "$host" ] || port=80

# Whether an HTTP service answers on the host: a status line comes back.
answers() {
    (
        exec 3<>"/dev/tcp/$address/$port" || exit 1
        printf 'GET /dovetrail/ HTTP/1.0\r\nHost: %s\r\n\r\n' "$host" >&3
        line=""
        IFS= read -r -t 5 line <&3 || true
        [[ $line == HTTP/* ]]
    ) 2>/dev/null
}

server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

if answers; then
    echo "A service already answers on $host."
elif [[ $address == 127.* || $address == localhost ]]; then
    log=$build/dovetrail-server.log
    echo "Starting dovetrail-server on $host with its demo data (log: $log)."
    "$build/bin/dovetrail-server" --bind "$address" --port "$port" >"$log" 2>&1 &
    server_pid=$!
    # A new data file is filled with demo data first; that takes a moment.
    for _ in $(seq 1 600); do
        answers && break
        kill -0 "$server_pid" 2>/dev/null || { echo "dovetrail-server did not start; see $log" >&2; exit 1; }
        sleep 0.2
    done
else
    echo "Nothing answers on $host; the program will say so." >&2
fi

"$build/bin/mirrowby"
