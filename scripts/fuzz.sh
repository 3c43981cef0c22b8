#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang's libFuzzer with AddressSanitizer and UndefinedBehavior-
# Sanitizer) and runs each one, one after the other, on its seed corpus tests/fuzz/corpus/fuzz_<what>/.
#
#   bash scripts/fuzz.sh [--runs N | --time SECONDS] [--nice] [fuzz_<what>...]
#
# --runs N       stop each target after N executions (default 500: the brief run of the test command)
# --time S       stop each target after S seconds instead
# --nice         run at the lowest priority (long runs beside other work)
# Without names, every target runs. New inputs the fuzzer finds go to build/fuzz/work/<target>/ (the seed
# corpus is never written); an input that breaks an invariant or crashes is kept in build/fuzz/findings/ and
# the script ends with status 1. The last line of each target's output gives its executions and speed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=500
seconds=
prefix=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --time) seconds=$2; runs=; shift 2 ;;
    --nice) prefix=(nice -n 19); shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    fuzz_*) targets+=("$1"); shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

cmake --preset fuzz >/dev/null
# Quiet when it builds; a build that fails shows why.
mkdir -p build/fuzz
if ! cmake --build --preset fuzz -j "$(nproc)" >build/fuzz/build.log 2>&1; then
    echo "fuzz.sh: the fuzz targets did not build (build/fuzz/build.log):" >&2
    grep -E 'error|Error' build/fuzz/build.log | head -40 >&2 || tail -40 build/fuzz/build.log >&2
    exit 1
fi

if [ ${#targets[@]} -eq 0 ]; then
    for dir in tests/fuzz/corpus/fuzz_*/; do
        targets+=("$(basename "$dir")")
    done
fi

mkdir -p build/fuzz/findings
status=0
for target in "${targets[@]}"; do
    work=build/fuzz/work/$target
    mkdir -p "$work"
    limit=(-runs="$runs")
    [ -n "$seconds" ] && limit=(-max_total_time="$seconds")
    log=build/fuzz/work/$target.log
    if "${prefix[@]}" "build/fuzz/bin/$target" "${limit[@]}" -seed=1 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/findings/$target-" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        echo "$target: $(grep -m1 '^Done' "$log"), $(grep -m1 'average_exec_per_sec' "$log" | tr -s ' ')"
    else
        echo "$target: FAILED (log: $log)" >&2
        grep -E 'invariant broken|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
        status=1
    fi
done
exit $status
