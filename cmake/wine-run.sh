#!/bin/sh
# Runs a program of the Windows x86_64 build under Debian's wine64, in a private Wine prefix beside the build
# (QV_WINEPREFIX, or wineprefix/ in the current build folder). CTest uses it as the cross-compiling emulator.
#
#   wine-run.sh PROGRAM [ARGUMENTS...]   run a program (the prefix is made on first use, a few seconds)
#   wine-run.sh --server-up              make the prefix and start its Wine server for good (the test run's
#                                        set-up: every test of the run then shares this one server)
#   wine-run.sh --server-down            end the prefix's Wine server and wait until it is gone (the clean-up)
#
# Wine's server and helper processes are started first with their input and output on /dev/null: started by a
# test instead, they would inherit its output and hold CTest for seconds after every test. Without --server-up,
# a server started here stays 30 s after the last program ends. None of them may inherit the lock's descriptor
# either, or the next program would wait for the server to end.
#
# The program's output goes through files, never a pipe that a Wine process could keep open.
#
# One retry, for test programs only: when QV_WINE_RETRY_LOG names a file (the win64 test preset sets it; a program
# run by hand never gets it), a run that failed without a single byte on standard output is taken for one that Wine
# did not start (a test program writes GoogleTest's first line before anything else) and is run once more; the
# second run's outcome is the result, and a line naming the program is added to that file, which the test command
# counts at its end so that a rising number shows. Without QV_WINE_RETRY_LOG every run counts as it ends.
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

if [ "${1:-}" = "--server-down" ]; then
    "$server" -k </dev/null >/dev/null 2>&1
    "$server" -w </dev/null >/dev/null 2>&1
    exit 0
fi

# persistence: how long the server stays after the last program ("" for good).
persistence=30
[ "${1:-}" = "--server-up" ] && persistence=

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
    if [ -z "$persistence" ]; then
        # A server left from an earlier program would end 30 s after it; this one stays until --server-down.
        "$server" -k </dev/null >/dev/null 2>&1 9>&-
        "$server" -w </dev/null >/dev/null 2>&1 9>&-
    fi
    # Exit status 0: no server was running and this one starts; its helpers come up now, away from our output.
    if "$server" -p$persistence </dev/null >/dev/null 2>&1 9>&-; then
        "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$prefix.lock"
[ "${1:-}" = "--server-up" ] && exit 0

out=$(mktemp "${TMPDIR:-/tmp}/qv-wine-out.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/qv-wine-err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    : >"$out"
    : >"$err"
    "$wine" "$@" </dev/null >"$out" 2>"$err" &
    program=$!
    # The output shows as it is written (and stays shown if the test's time runs out).
    tail -s 0.2 --pid=$program -n +1 -f "$out" &
    tail_out=$!
    tail -s 0.2 --pid=$program -n +1 -f "$err" >&2 &
    tail_err=$!
    wait $program
    status=$?
    wait $tail_out $tail_err
    if [ $status -ne 0 ] && [ ! -s "$out" ] && [ $attempt -eq 1 ] && [ -n "${QV_WINE_RETRY_LOG:-}" ]; then
        echo "wine-run: Wine did not start $1 (exit status $status, no output); trying once more" >&2
        echo "$(date -u +%FT%TZ) exit status $status, no output: $*" >>"$QV_WINE_RETRY_LOG"
        attempt=2
        continue
    fi
    break
done
if [ $status -ne 0 ] && [ ! -s "$out" ] && [ $attempt -eq 2 ]; then
    echo "wine-run: Wine did not start $1 again (exit status $status, no output): the program did not run," \
         "so this is Wine's failure or the program's loading, not a test's result" >&2
fi
exit $status
