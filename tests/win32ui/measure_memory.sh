#!/bin/sh
# Private memory of the panel under Wine against Wine's own notepad, both started the same way (cmake/wine-run.sh
# in the GUI prefix, on a private Xvfb display) and measured a while after their start-up: RssAnon of the
# program's Wine process (its private pages; Wine's own share is the same for both). By hand, not a test:
#   sh tests/win32ui/measure_memory.sh build/win64 [SECONDS after the start, default 15] [LANGUAGE of the panel]
set -u
build=$(cd "${1:?usage: measure_memory.sh BUILD_DIR [SECONDS]}" && pwd)
settle=${2:-15}
language=${3:-}
here=$(cd "$(dirname "$0")/../.." && pwd)
export QV_WINEPREFIX="$build/wineprefix-gui"

# Only letters, digits and underscores in the path: the panel refuses any other folder.
tmp=$(mktemp -d /tmp/qvmemoryXXXXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$tmp/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
export DISPLAY=":$(cat "$tmp/display")"

# As on a machine that has the runtime the servers need: otherwise the panel's start-up ends in its question
# box, and the figure would be that of a window waiting for an answer.
"$here/cmake/wine-run.sh" reg add 'HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x86' /v Installed \
    /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1

# The panel runs from a program folder of its own (the staged program and runner folder).
mkdir -p "$tmp/panel"
cp -r "$build/stage/." "$tmp/panel/"
# The servers' folders and phpMyAdmin's version file, as an installed environment has them (without them the
# start-up ends in an error box).
mkdir -p "$tmp/panel/phpmyadmin" "$tmp/panel/apache/conf" "$tmp/panel/apache/bin" "$tmp/panel/mysql/bin" \
    "$tmp/panel/php"
# The servers' programs: the Wine tests' stand-ins, which answer the version commands as the servers do.
cp "$build/standins/httpd.exe" "$tmp/panel/apache/bin/" && cp "$build/standins/mysqld.exe" "$tmp/panel/mysql/bin/" &&
    cp "$build/standins/php.exe" "$tmp/panel/php/" || { echo "measure_memory.sh: build the Wine tests' stand-ins first" >&2; exit 1; }
printf 'phpMyAdmin - Readme\r\n===================\r\n\r\nVersion 4.9.11\r\n' >"$tmp/panel/phpmyadmin/README"
[ -n "$language" ] && printf '{ "language" : "%s" }\n' "$language" >"$tmp/panel/runner/config.user.json"

# Starts a program, finds its Wine process by the program's file name, waits $settle seconds after it appeared,
# prints its figures and ends the process it started.
measure() {
    name=$1
    shift
    "$here/cmake/wine-run.sh" "$@" </dev/null >"$tmp/$name.out" 2>&1 &
    runner=$!
    pid=
    i=0
    while [ -z "$pid" ] && [ $i -lt 600 ]; do
        sleep 0.2
        i=$((i + 1))
        for p in $(pgrep -u "$(id -u)" -f "$name" 2>/dev/null); do
            # The program's own process: its first argument is the program (not the shell running wine-run.sh).
            if tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -n 1 | grep -qi "$name\$"; then
                pid=$p
                break
            fi
        done
    done
    if [ -z "$pid" ]; then
        echo "$name: no Wine process found; its output:" >&2
        cat "$tmp/$name.out" >&2
        kill "$runner" 2>/dev/null
        return 1
    fi
    sleep "$settle"
    anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status")
    dirty=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    printf '%-18s RssAnon %6s KiB  Private_Dirty %6s KiB  VmRSS %6s KiB\n' "$name" "$anon" "${dirty:-?}" "$rss"
    if [ -n "${QV_MEMORY_MAPS:-}" ]; then
        # The largest private mappings (KiB, then the mapping's line), to see where the memory goes.
        awk '/^[0-9a-f]+-[0-9a-f]+ / {map = $0} /^Private_Dirty:/ && $2 > 0 {print $2, map}' "/proc/$pid/smaps" |
            sort -rn | head -n 12 | sed 's/^/    /'
    fi
    # wine-run.sh first, which would otherwise start a program that ended without output once more.
    kill "$runner" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$runner" 2>/dev/null
}

measure notepad.exe notepad.exe
measure quorvel-panel.exe "$tmp/panel/quorvel-panel.exe"

/usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1
WINEPREFIX="$QV_WINEPREFIX" /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1
WINEPREFIX="$QV_WINEPREFIX" /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
