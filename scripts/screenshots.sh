#!/usr/bin/env bash
# Pictures of the windowed debugger as a user first sees it: korvo runs under a private
# Xvfb display against a private q90ice (--sim) with the demo program, its Script window
# open after a few typed commands, then the debugging layout with the data windows, and the
# screen is written as PNG files.
#   scripts/screenshots.sh [OUT_DIR]   (default: build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
bin="$root/build/bin"
[ -x "$bin/korvo" ] || "$root/scripts/setup.sh" "$root/build"
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "$korvo" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# A display number of our own.
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

# The settings of this run: no Init dialog, the windows placed for the picture, and the
# demo's start-up script, which also opens the Script window.
cat >"$work/korvo.ini" <<INI
[OTHER]
HIDE=1
Resume=1
[Resume]
KORVOWindow=44,0,1,-1,-1,-1,-1,0,1280,0,800,
WindowID=1511,
ScriptWindow1=44,0,1,-1,-1,-1,-1,0,1000,0,560
INI
cat >"$work/demo.scr" <<SCR
load $root/build/share/korvo/examples/demo
sb on_tick
echo "The demo program is loaded; a breakpoint waits at on_tick."
d 0
register
SCR

cd "$root/examples"
# picture NAME [VAR=VALUE...]: korvo from the start with the settings and script above (and
# the given environment), the screen written to NAME.png once the script has printed. The
# settings file and the script may be replaced by $work/NAME.ini.in and $work/NAME.scr, and
# a shell function in $action runs (driving the screen with xdotool) before the picture.
action=""
scale=100  # percent: the clicks of an $action at the picture's scale
picture() {
    local name=$1
    shift
    local script="$work/demo.scr"
    [ -f "$work/$name.scr" ] && script="$work/$name.scr"
    if [ -f "$work/$name.ini.in" ]; then
        cp "$work/$name.ini.in" "$work/$name.ini"
    else
        cp "$work/korvo.ini" "$work/$name.ini"
    fi
    env "$@" DISPLAY=$display QT_QPA_PLATFORM=xcb "$bin/korvo" --sim --ini "$work/$name.ini" \
        "$script" >"$work/$name.log" 2>&1 &
    korvo=$!
    # Wait until the main window is mapped and the script has printed.
    for _ in $(seq 600); do
        if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"KORVO'; then break; fi
        sleep 0.1
    done
    sleep 3
    if [ -n "$action" ]; then
        "$action"
        sleep 2
    fi
    import -display "$display" -window root "$out/$name.png"
    kill "$korvo" 2>/dev/null || true
    wait "$korvo" 2>/dev/null || true
    echo "screenshots: $out/$name.png"
}

picture korvo-main
# The same with everything one and a half times as large (a large font, a high-resolution
# screen): the saved placements are in these larger units, so they shrink to fit the screen.
sed -i -e 's/^KORVOWindow=.*/KORVOWindow=44,0,1,-1,-1,-1,-1,0,853,0,533,/' \
    -e 's/^ScriptWindow1=.*/ScriptWindow1=44,0,1,-1,-1,-1,-1,0,666,0,373/' "$work/korvo.ini"
picture korvo-main-large QT_SCALE_FACTOR=1.5

# The Program window: in source mode with the PC row two lines after a breakpoint, then in
# disassembly mode with all its columns (korvo started where the sources cannot be found).
cat >"$work/korvo.ini" <<INI
[OTHER]
HIDE=1
Resume=1
[Program]
LayoutSrc=3
LayoutDisasm=6
[Resume]
KORVOWindow=44,0,1,-1,-1,-1,-1,0,1280,0,800,
WindowID=1511,
PrgWindow1=44,0,1,-1,-1,-1,-1,0,1060,0,470
ScriptWindow1=44,0,1,-1,-1,-1,-1,0,1060,470,690
INI
cat >"$work/demo.scr" <<SCR
load $root/build/share/korvo/examples/demo
sb on_tick
gb
wait
step
step
SCR
picture korvo-program-source
sed -i -e 's/^KORVOWindow=.*/KORVOWindow=44,0,1,-1,-1,-1,-1,0,853,0,533,/' \
    -e 's/^PrgWindow1=.*/PrgWindow1=44,0,1,-1,-1,-1,-1,0,706,0,313/' \
    -e 's/^ScriptWindow1=.*/ScriptWindow1=44,0,1,-1,-1,-1,-1,0,706,313,460/' "$work/korvo.ini"
picture korvo-program-source-large QT_SCALE_FACTOR=1.5
sed -i -e 's/^KORVOWindow=.*/KORVOWindow=44,0,1,-1,-1,-1,-1,0,1280,0,800,/' \
    -e 's/^PrgWindow1=.*/PrgWindow1=44,0,1,-1,-1,-1,-1,0,1060,0,470/' \
    -e 's/^ScriptWindow1=.*/ScriptWindow1=44,0,1,-1,-1,-1,-1,0,1060,470,690/' "$work/korvo.ini"
cd "$work"
picture korvo-program-disasm

# The analysis windows after a run of the demo to the fifth arrival at main_loop (the
# sources are found in the examples directory).
cd "$root/examples"
common_ini='[OTHER]
HIDE=1
Resume=1
[Resume]
KORVOWindow=44,0,1,-1,-1,-1,-1,0,1280,0,800,'
cat >"$work/run.scr" <<SCR
load $root/build/share/korvo/examples/demo
go 0, main_loop:5
SCR

# The Trace window in its source presentation (Line and Address columns shown).
cat >"$work/korvo-trace.ini.in" <<INI
$common_ini
WindowID=1512,
Trace Window1=44,0,1,-1,-1,-1,-1,0,1240,0,660
Trace Window1View=4,0,0,0,1,12
[Tracewin]
LayoutSrc=3
INI
cp "$work/run.scr" "$work/korvo-trace.scr"
picture korvo-trace

# The Coverage window with one area; a double click on it opens the Coverage Source window.
cat >"$work/korvo-coverage-source.ini.in" <<INI
$common_ini
WindowID=32836,
CoverageWindow1=44,0,1,-1,-1,-1,-1,0,700,0,200
CoverageWindow1View=0,7f
CoverageWindow2View=ffff,ffff
INI
cp "$work/run.scr" "$work/korvo-coverage-source.scr"
open_coverage_source() {
    # The first area row: below the menu and tool bars, the window's title and tool bars and
    # the two header lines.
    local geometry y
    geometry=$(DISPLAY=$display xdotool search --name '^KORVO' getwindowgeometry --shell | head -5)
    eval "$geometry"
    y=$((Y + ${KORVO_COVERAGE_ROW_Y:-146} * scale / 100))
    DISPLAY=$display xdotool mousemove $((X + 60 * scale / 100)) "$y" click --repeat 2 --delay 80 1
}
action=open_coverage_source
picture korvo-coverage-source
action=""

# The H/W Break dialog with a sequence of A1, T and A2 set by commands.
cat >"$work/korvo-hwbreak.scr" <<SCR
load $root/build/share/korvo/examples/demo
hb A1, main_loop:2
hba A2, 100, 13F:3
hb T, L:4
hb SEQ, A1, T, A2
hb MODE, BP|TE, TC, CYCLE, 500
SCR
cat >"$work/korvo-hwbreak.ini.in" <<INI
$common_ini
WindowID=
INI
open_hwbreak() {
    # The tool bar's "H/W Break Point" button.
    local geometry
    geometry=$(DISPLAY=$display xdotool search --name '^KORVO' getwindowgeometry --shell | head -5)
    eval "$geometry"
    DISPLAY=$display xdotool mousemove $((X + ${KORVO_HWBREAK_X:-583} * scale / 100)) \
        $((Y + 33 * scale / 100)) click 1
}
action=open_hwbreak
picture korvo-hwbreak
action=""

# The three once more one and a half times as large (placements in the larger units, the
# clicks at the scaled places).
large() {
    sed -e 's/^KORVOWindow=.*/KORVOWindow=44,0,1,-1,-1,-1,-1,0,853,0,533,/' \
        -e 's/^Trace Window1=.*/Trace Window1=44,0,1,-1,-1,-1,-1,0,826,0,440/' \
        -e 's/^CoverageWindow1=.*/CoverageWindow1=44,0,1,-1,-1,-1,-1,0,853,0,133/' \
        "$work/$1.ini.in" >"$work/$1-large.ini.in"
    cp "$work/$1.scr" "$work/$1-large.scr"
}
scale=150
large korvo-trace
picture korvo-trace-large QT_SCALE_FACTOR=1.5
large korvo-coverage-source
action=open_coverage_source
picture korvo-coverage-source-large QT_SCALE_FACTOR=1.5
large korvo-hwbreak
action=open_hwbreak
picture korvo-hwbreak-large QT_SCALE_FACTOR=1.5
action=""
scale=100

# The debugging layout: the Program window beside the Register, Memory, Dump and Watch
# windows with four watch points, after a few steps of the demo; at the default size and one
# and a half times as large.
cat >"$work/demo.scr" <<SCR
load $root/build/share/korvo/examples/demo
step 12
SCR
cat >"$work/korvo.ini" <<INI
[OTHER]
HIDE=1
Resume=1
[Resume]
KORVOWindow=44,0,1,-1,-1,-1,-1,0,1280,0,800,
WindowID=1506,1504,1503,1502,1500,
PrgWindow1=44,0,1,-1,-1,-1,-1,0,560,0,420
RegisterWindow1=44,0,1,-1,-1,-1,-1,560,760,0,420
MemoryWindow1=44,0,1,-1,-1,-1,-1,760,1270,0,420
DumpWindow1=44,0,1,-1,-1,-1,-1,0,760,420,690
WatchWindow1=44,0,1,-1,-1,-1,-1,760,1270,420,690
[WatchWindow]
wp000=BIT BITSYM_ TICKED
wp001=MEM WORD_ BIN SUM_LO
wp002=MEM WORD_ HEX TICKS
wp003=MEM BYTE_ DEC COUNT_LO
INI
picture korvo-debug
sed -i -e 's/^KORVOWindow=.*/KORVOWindow=44,0,1,-1,-1,-1,-1,0,853,0,533,/' \
    -e 's/^PrgWindow1=.*/PrgWindow1=44,0,1,-1,-1,-1,-1,0,373,0,280/' \
    -e 's/^RegisterWindow1=.*/RegisterWindow1=44,0,1,-1,-1,-1,-1,373,506,0,280/' \
    -e 's/^MemoryWindow1=.*/MemoryWindow1=44,0,1,-1,-1,-1,-1,506,846,0,280/' \
    -e 's/^DumpWindow1=.*/DumpWindow1=44,0,1,-1,-1,-1,-1,0,506,280,460/' \
    -e 's/^WatchWindow1=.*/WatchWindow1=44,0,1,-1,-1,-1,-1,506,846,280,460/' "$work/korvo.ini"
picture korvo-debug-large QT_SCALE_FACTOR=1.5
