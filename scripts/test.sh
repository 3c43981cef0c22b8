#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what it needs, builds, runs every test, then
# builds and runs the unit and integration tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then
# cross-builds the Windows program (i686) with its zip package and its x86_64 twin and runs the twin's tests under
# Wine, and runs every fuzz target briefly (a fixed number of runs from its seed corpus).
# Each phase ends with a line "test.sh: phase NAME took N s" on standard error, and the run with the total.
set -euo pipefail
cd "$(dirname "$0")/.."

start_all=$SECONDS
Phase() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "test.sh: phase $name took $((SECONDS - start)) s" >&2
}

Phase install bash scripts/install-deps.sh

jobs=$(nproc)
Phase build-default eval 'cmake --preset default >/dev/null && cmake --build --preset default -j "$jobs"'
Phase test-default ctest --preset default -j "$jobs"

Phase build-asan eval 'cmake --preset asan >/dev/null && cmake --build --preset asan -j "$jobs"'
Phase test-asan ctest --preset asan -j "$jobs"

Phase build-win32 eval 'cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs" --target all qv_package'

Phase build-win64 eval 'cmake --preset win64 >/dev/null && cmake --build --preset win64 -j "$jobs"'
Phase test-win64 ctest --preset win64 -j "$jobs"

Phase fuzz bash scripts/fuzz.sh --runs 500
echo "test.sh: all phases took $((SECONDS - start_all)) s" >&2
