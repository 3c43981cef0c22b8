#!/usr/bin/env bash
# The logs' figures: a 2 GB log beside a 2 MB one in quorvelctl logs and in the log window (time to the first
# screen, private memory), the follow latency of both, and Apache under a request loop with its rotation on (the
# end-to-end test's figures). Writes docs/logs-benchmark.md with the date, the machine and its load.
# usage: bench/logs_bench.sh [BUILD_DIR]   (default build/default; build qv_logview_bench, quorvelctl, test_e2e)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/default}
ctl=$build/stage/quorvelctl
view=$build/bin/qv_logview_bench
[ -x "$ctl" ] || ctl=$(find "$build" -name quorvelctl -type f -perm -u+x | head -n 1)
[ -x "$view" ] || { echo "no $view: build qv_logview_bench first" >&2; exit 1; }
work=$(mktemp -d /tmp/qv_logs_bench.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Two logs of Apache's error-log lines: 2 MB and 2 GB.
line='[Thu Dec 17 10:00:00.123456 2026] [php:error] [pid 4242] [client 127.0.0.1:51234] PHP Warning:  Undefined index: id in C:\qv\quorvel\module\task\control.php on line 1234'
MakeLog() { # FILE BYTES
    yes "$line" | head -c "$2" >"$1" || true
    echo >>"$1"
}
MakeLog "$work/small.log" $((2 * 1024 * 1024))
MakeLog "$work/large.log" $((2 * 1024 * 1024 * 1024))

NowNs() { date +%s%N; }
RssAnon() { awk '/^RssAnon:/ {print $2}' "/proc/$1/status"; }

# quorvelctl in a program folder whose Apache error log is the file.
CtlFigures() { # LOGFILE -> "firstScreenMs rssAnonKb followMeanMs followMaxMs"
    local env=$work/env
    rm -rf "$env"
    mkdir -p "$env/runner" "$env/apache/logs"
    cp "$ctl" "$env/quorvelctl"
    printf '[product]\nid = quorvel\n' >"$env/runner/config.ini"
    ln -s "$1" "$env/apache/logs/error.log"
    local out=$work/ctl.out start end first rss
    # First screen: from the start to its 50 lines printed (the process start included).
    start=$(NowNs)
    "$env/quorvelctl" logs apache-error --lines 50 >"$out"
    end=$(NowNs)
    first=$(( (end - start) / 1000 ))
    # Private memory while it follows, after the first screen.
    "$env/quorvelctl" logs apache-error --lines 50 --follow >"$out" &
    local pid=$!
    while [ "$(wc -l <"$out")" -lt 50 ]; do sleep 0.01; done
    sleep 0.3
    rss=$(RssAnon $pid)
    # Follow latency: a line appended, the time until quorvelctl printed it.
    local sum=0 max=0 i t0 t1 lat
    for i in $(seq 1 20); do
        local tag="follow line $i $$"
        t0=$(NowNs)
        echo "$tag" >>"$1"
        while ! grep -qxF "$tag" "$out"; do sleep 0.002; done
        t1=$(NowNs)
        lat=$(( (t1 - t0) / 1000 ))
        sum=$((sum + lat)); [ $lat -gt $max ] && max=$lat
        sleep 0.0$((i % 7))
    done
    kill $pid; wait $pid 2>/dev/null || true
    echo "$((first / 1000)).$(( (first % 1000) / 100 )) $rss $((sum / 20 / 1000)) $((max / 1000))"
}

read -r ctlSmallFirst ctlSmallRss ctlSmallMean ctlSmallMax < <(CtlFigures "$work/small.log")
read -r ctlLargeFirst ctlLargeRss ctlLargeMean ctlLargeMax < <(CtlFigures "$work/large.log")
viewSmall=$("$view" "$work/small.log" 20)
viewLarge=$("$view" "$work/large.log" 20)
J() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

# Apache under a request loop with the rotation on (the end-to-end test prints its figures).
rotation=$("$build/bin/test_e2e" --gtest_filter='LogsE2e.ApacheRotation*' 2>&1 | grep -E 'rotation figures|OK \]|FAILED' || true)

doc=$repo/docs/logs-benchmark.md
{
    echo "# Logs: figures"
    echo
    echo "Measured by bench/logs_bench.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -srm), $(nproc) cores,"
    echo "load average $(cut -d' ' -f1-3 /proc/loadavg) (a machine shared with other builds). Logs of lines of 157 bytes."
    echo
    echo "| | 2 MB log | 2 GB log |"
    echo "|---|---|---|"
    echo "| quorvelctl logs: first screen (50 lines, process start included) | ${ctlSmallFirst} ms | ${ctlLargeFirst} ms |"
    echo "| quorvelctl logs --follow: private memory (RssAnon) | ${ctlSmallRss} KB | ${ctlLargeRss} KB |"
    echo "| quorvelctl logs --follow: latency from a line written to printed, mean / max of 20 | ${ctlSmallMean} / ${ctlSmallMax} ms | ${ctlLargeMean} / ${ctlLargeMax} ms |"
    echo "| log window (Qt, offscreen): first screen ($(J "$viewSmall" linesShown) lines in the box) | $(J "$viewSmall" firstScreenMs) ms | $(J "$viewLarge" firstScreenMs) ms |"
    echo "| log window: private memory after the first screen (RssAnon) | $(J "$viewSmall" rssAnonKbAfterOpen) KB | $(J "$viewLarge" rssAnonKbAfterOpen) KB |"
    echo "| log window: latency from a line written to shown, mean / max of 20 | $(J "$viewSmall" followMeanMs) / $(J "$viewSmall" followMaxMs) ms | $(J "$viewLarge" followMeanMs) / $(J "$viewLarge" followMaxMs) ms |"
    echo
    echo "Both poll the file every 250 ms, which bounds the follow latency."
    echo
    echo "Apache under a request loop on loopback, both logs piped through its rotation program at 1 MB a file and"
    echo "three files (tests/e2e/logs_e2e_test.cpp):"
    echo
    echo '```'
    echo "$rotation"
    echo '```'
} >"$doc"
cat "$doc"
