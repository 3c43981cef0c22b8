#!/usr/bin/env bash
# Measures the project's figures and writes them to docs/figures.md, with the date, the machine and its load:
# nobody edits that file by hand.
#
#   bash bench/figures.sh [--wine] [--crashes N] [--test-log FILE]
#
# Always: the panel against the real servers (qv_e2e_bench: start-up, Run, Stop, the readiness checks, the
# window's longest time without answering), the Linux panel's memory (tests/gui/measure_memory.sh) and the size of
# the shipped i686 program when build/win32 holds it. --wine: the Windows twin's memory under Wine beside Wine's
# notepad (tests/win32ui/measure_memory.sh, English and Chinese; needs build/win64). --crashes N: N rounds of
# bench/mysql_crashes.sh. --test-log FILE: the phases of a test command run whose standard error is in FILE.
# Builds what it runs in build/default (and expects build/win64 and build/win32 built for their figures).
set -euo pipefail
cd "$(dirname "$0")/.."
called="bash bench/figures.sh${*:+ $*}"

wine=0 crashes=0 test_log=
while [ $# -gt 0 ]; do
    case $1 in
        --wine) wine=1; shift ;;
        --crashes) crashes=$2; shift 2 ;;
        --test-log) test_log=$2; shift 2 ;;
        *) echo "figures.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
command -v python3 >/dev/null || apt-get install -y -qq python3 >/dev/null

out=docs/figures.md
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-figures.XXXXXX")
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1 /proc/loadavg; }
rows=$work/rows
: >"$rows"
row() { printf '| %s | %s | `%s` |\n' "$1" "$2" "$3" >>"$rows"; }

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target qv_e2e_bench quorvel-panel >/dev/null

# The panel against the real servers.
load_before=$(load)
build/default/bin/qv_e2e_bench --benchmark_format=json --benchmark_out="$work/e2e.json" \
    --benchmark_out_format=json >/dev/null 2>"$work/e2e.err" || { cat "$work/e2e.err" >&2; exit 1; }
load_e2e="$load_before to $(load)"
python3 - "$work/e2e.json" "$load_e2e" >>"$rows" <<'EOF'
import json, sys
doc = json.load(open(sys.argv[1]))
load = sys.argv[2]
by = {b["name"].split("/")[0]: b for b in doc["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def c(name, key, fmt="{:.0f} ms"):
    b = by.get(name)
    return fmt.format(b[key]) if b and key in b else "?"
cmd = "qv_e2e_bench --benchmark_filter="
rows = [
    ("Start-up, services stopped", f"{c('BM_StartUpStopped','real_time')} ({c('BM_StartUpStopped','ratio','{:.3f}')} of its commands run alone)", cmd + "BM_StartUpStopped"),
    ("Start-up, services running", f"{c('BM_StartUpRunning','real_time')} (ratio {c('BM_StartUpRunning','ratio','{:.3f}')})", cmd + "BM_StartUpRunning"),
    ("Run to Running, services installed", f"{c('BM_RunAgain','to_running_ms')}; the servers' own `net start` {c('BM_RunAgain','net_start_ms')}", cmd + "BM_RunAgain/"),
    ("Run to \"the product answers\", services installed", f"{c('BM_RunAgain','to_product_answers_ms')}; the three readiness checks {c('BM_RunAgain','checks_ms')}", cmd + "BM_RunAgain/"),
    ("First Run (data folder created) to Running", f"{c('BM_RunFirst','to_running_ms')}; `net start` {c('BM_RunFirst','net_start_ms')}", cmd + "BM_RunFirst"),
    ("The window's longest time without answering during a Run, a backup, a Stop (10 ms timer)",
     " / ".join(c('BM_InterfaceDuringWork', k) for k in ("run_gap_ms", "backup_gap_ms", "stop_gap_ms")), cmd + "BM_InterfaceDuringWork"),
]
for what, figure, command in rows:
    print(f"| {what} | {figure} (load {load}) | `{command}` |")
EOF

# The Linux panel's memory after start-up.
if mem=$(sh tests/gui/measure_memory.sh build/default 15 en 2>/dev/null | tail -n 1); then
    row "Memory of the Linux panel after start-up (Qt on Xvfb, English)" "$(echo "$mem" | sed 's/^quorvel-panel ([a-z_]*) *//') (load $(load))" \
        "sh tests/gui/measure_memory.sh build/default 15 en"
fi

# The Windows twin's memory beside Wine's notepad, each language in a run of its own with notepad beside it; the
# Chinese row also gives its font's share (the Chinese panel less the English one).
if [ "$wine" = 1 ]; then
    english=
    for language in en zh_cn; do
        lines=$(sh tests/win32ui/measure_memory.sh build/win64 15 "$language" 2>/dev/null | grep RssAnon || true)
        notepad=$(echo "$lines" | awk '/^notepad/ {print $3}')
        panel=$(echo "$lines" | awk '/^quorvel-panel/ {print $3}')
        above=?
        [ -n "$panel" ] && [ -n "$notepad" ] && above=$((panel - notepad))
        share=
        if [ "$language" = en ]; then
            english=$panel
        elif [ -n "$english" ] && [ -n "$panel" ]; then
            share="; the Chinese font's share $((panel - english)) KiB (this panel less the English one)"
        fi
        row "Private memory after start-up under Wine ($language, x86_64 twin, RssAnon)" \
            "panel ${panel:-?} KiB, notepad ${notepad:-?} KiB in the same run: ${above} KiB above notepad${share} (load $(load))" \
            "sh tests/win32ui/measure_memory.sh build/win64 15 $language"
    done
fi

# The shipped program's size.
exe=build/win32/bin/quorvel-panel.exe
if [ -f "$exe" ]; then
    row "The Windows program (i686)" "$(stat -c %s "$exe" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes" "tests/win32ui/check_program.sh"
fi

# MySQL killed and damaged many times.
if [ "$crashes" -gt 0 ]; then
    bash bench/mysql_crashes.sh "$crashes" >"$work/crashes.log" 2>&1 || true
    summary=$(grep 'brought back' "$work/crashes.log" | tr '\n' ';' | sed 's/;$//')
    row "MySQL back without a manual step after a crash" "$summary (load $(load))" "bash bench/mysql_crashes.sh $crashes"
fi

# The test command's phases.
if [ -n "$test_log" ]; then
    phases=$(grep -o 'phase [a-z0-9-]* took [0-9]* s' "$test_log" | sed 's/^phase //; s/ took / /' | tr '\n' ',' | sed 's/,$//; s/,/, /g')
    total=$(grep -o 'all phases took [0-9]* s' "$test_log" | tail -n 1)
    row "The test command's phases" "${phases:-?}; ${total:-?}" "bash scripts/test.sh"
fi

{
    echo "# Figures"
    echo
    echo "Written by \`$called\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores of"
    echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(. /etc/os-release && echo "$PRETTY_NAME"), load average"
    echo "$(load) at the end. \"load\" in a row is the machine's load average while that row was measured. How each"
    echo "benchmark works: [benchmarks.md](benchmarks.md)."
    echo
    echo "| What | Figure | Measured by |"
    echo "| --- | --- | --- |"
    cat "$rows"
} >"$out"
echo "figures.sh: wrote $out" >&2
