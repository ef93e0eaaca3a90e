#!/usr/bin/env bash
# Sets up and builds the project, then starts the debugger on a private q90ice emulator
# (--sim) with the demo program loaded by the start-up script examples/demo.script: the
# windowed debugger korvo when a display is available ($DISPLAY or $WAYLAND_DISPLAY), else
# the console debugger korvo-cli. The run keeps its settings in build/korvo-run.ini, so the
# user's own korvo.ini is not touched. Extra arguments go to the debugger.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
bin="$root/build/bin"

# The demo's symbol file names its sources relative to examples/.
cd "$root/examples"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/korvo" ]; then
    echo "run: starting korvo (windowed): a display is available (${DISPLAY:-$WAYLAND_DISPLAY})" >&2
    exec "$bin/korvo" --sim --ini "$root/build/korvo-run.ini" "$@" "$root/examples/demo.script"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: starting korvo-cli (console): no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset)" >&2
else
    echo "run: starting korvo-cli (console): korvo was not built (Qt 6 missing)" >&2
fi
exec "$bin/korvo-cli" --sim --ini "$root/build/korvo-run.ini" "$@" "$root/examples/demo.script"
