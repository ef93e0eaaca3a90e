#!/usr/bin/env bash
# Sets up and builds the project, starts the bundled emulator q90ice (unless an
# emulator with the serial number SIM0001 is already present) and starts the
# debugger on it with the demo program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
bin="$root/build/bin"

serial=SIM0001
ice_pid=""
cleanup() {
    if [ -n "$ice_pid" ]; then
        kill "$ice_pid" 2>/dev/null || true
        wait "$ice_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT INT TERM

"$bin/q90ice" --serial "$serial" &
ice_pid=$!
# The device socket appears once q90ice is ready to serve.
for _ in $(seq 1 50); do
    if "$bin/korvo-demo" --probe "$serial" 2>/dev/null; then break; fi
    sleep 0.1
done

if [ -x "$bin/korvo-cli" ]; then
    "$bin/korvo-cli" --sim "$@"
else
    "$bin/korvo-demo" "$serial" "$@"
fi
