#!/bin/sh
# Runs a program of the Windows x86_64 build under Debian's wine64, in a private Wine prefix beside the build
# (QV_WINEPREFIX, or wineprefix/ in the current build folder). CTest uses it as the cross-compiling emulator.
#
# The prefix is made once (a few seconds). Wine's server and helper processes are started first with their
# input and output on /dev/null and kept for 30 s after the last program ends: started by a test instead, they
# would inherit its output pipe and hold CTest for seconds after every test. None of them may inherit the lock's
# descriptor either, or the next program would wait for the server to end.
set -u
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
    echo "wine-run: $wine is missing (Debian package wine64)" >&2
    exit 127
fi
prefix=${QV_WINEPREFIX:-}
if [ -z "$prefix" ]; then
    dir=$(pwd)
    while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || dir=$(pwd)
    prefix="$dir/wineprefix"
fi
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$prefix"
(
    flock 9
    if [ ! -f "$prefix/.qv-ready" ]; then
        "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
        "$server" -w
        # wine-fonts.reg: Chinese captions render with Debian's Noto CJK font instead of as boxes;
        # wine-x11.reg: Wine manages its windows itself on the tests' displays, which have no window manager.
        for reg in "$(dirname "$0")"/wine-*.reg; do
            [ -f "$reg" ] || continue
            "$wine" regedit /S "$reg" </dev/null >/dev/null 2>&1 9>&-
            "$server" -w
        done
        touch "$prefix/.qv-ready"
    fi
    # Exit status 0: no server was running and this one starts; its helpers come up now, away from our output.
    if "$server" -p30 </dev/null >/dev/null 2>&1 9>&-; then
        "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$prefix.lock"
exec "$wine" "$@"
