#!/bin/sh
# Runs a program of the Windows x86_64 build under cmake/wine-run.sh on a private Xvfb display that this script
# starts before the program and stops after it (the emulator of the Windows GUI tests). The display number is
# chosen by Xvfb itself, so that runs in several build folders at once never share one.
#
# Wine's desktop process draws on the display of the program that started it, so a GUI program gets a Wine prefix
# of its own (QV_WINEPREFIX, or wineprefix-gui/ in the build folder) whose server ends with the program: the next
# run starts a desktop on its own display. Runs in one build folder take turns (the tests lock this prefix).
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "wine-gui-run: Xvfb is missing (Debian package xvfb)" >&2
    exit 127
fi
if [ -z "${QV_WINEPREFIX:-}" ]; then
    dir=$(pwd)
    while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || dir=$(pwd)
    QV_WINEPREFIX="$dir/wineprefix-gui"
fi
export QV_WINEPREFIX

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qv-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$tmp/display" ] && [ $i -lt 200 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.05
    i=$((i + 1))
done
display=$(cat "$tmp/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "wine-gui-run: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
    exit 1
fi

DISPLAY=":$display" "$here/wine-run.sh" "$@"
status=$?

# The prefix's server and desktop go with the display.
WINEPREFIX="$QV_WINEPREFIX" /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1
WINEPREFIX="$QV_WINEPREFIX" /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit $status
