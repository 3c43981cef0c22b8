#!/bin/sh
# Memory of the Linux panel after its start-up: an environment assembled in a temporary folder (services not
# running), the panel on a private Xvfb display, measured a while after it appeared. Prints RssAnon (its
# private pages), Pss and VmRSS. By hand, not a test:
#   sh tests/gui/measure_memory.sh [BUILD_DIR, default build/default] [SECONDS, default 15] [LANGUAGE, default zh_cn]
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
settle=${2:-15}
language=${3:-zh_cn}

# Only letters, digits, "_" and "/" in the path: the panel refuses any other folder.
tmp=$(mktemp -d /tmp/qvlinuxmemXXXXXXXX)
chmod 755 "$tmp" # the servers' service accounts must reach the environment
bash "$here/scripts/build-env.sh" --stage "$build/stage" --language "$language" "$tmp/env/" >/dev/null 2>&1 ||
    { echo "measure_memory.sh: the environment could not be assembled" >&2; rm -rf "$tmp"; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$tmp/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb "$tmp/env/quorvel-panel" </dev/null >/dev/null 2>&1 &
panel=$!
sleep "$settle"
anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$panel/status")
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$panel/status")
pss=$(awk '/^Pss:/ {print $2}' "/proc/$panel/smaps_rollup" 2>/dev/null)
printf 'quorvel-panel (%s)  RssAnon %6s KiB  Pss %6s KiB  VmRSS %6s KiB\n' "$language" "$anon" "${pss:-?}" "$rss"
kill "$panel" 2>/dev/null
wait "$panel" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
