#!/usr/bin/env bash
# Sets up and builds the project, then starts the console debugger korvo-cli on a
# private q90ice emulator (--sim) with the demo program loaded by the start-up script
# examples/demo.script. The run keeps its settings in build/korvo-run.ini, so the
# user's own korvo.ini is not touched. Extra arguments go to korvo-cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
bin="$root/build/bin"

# The demo's symbol file names its sources relative to examples/.
cd "$root/examples"
exec "$bin/korvo-cli" --sim --ini "$root/build/korvo-run.ini" "$@" "$root/examples/demo.script"
