#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what it needs, builds, runs every test, then
# builds and runs the unit and integration tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then
# cross-builds the Windows program (i686) with its zip package and its x86_64 twin and runs the twin's tests under
# Wine, and runs every fuzz target briefly (a fixed number of runs from its seed corpus).
# Each phase ends with a line "test.sh: phase NAME took N s" on standard error, and the run with the total and
# the number of Windows test programs that Wine had to start twice (cmake/wine-run.sh), so that a rising count
# shows.
#
# As root (CI) every privileged condition the tests need can be had here (mount and network namespaces, control
# groups, another user id), so a test that would skip for want of one fails instead: QV_REQUIRE_FULL_COVERAGE.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
    export QV_REQUIRE_FULL_COVERAGE=1
fi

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
wine_retries=build/win64/wine-retries.log
rm -f "$wine_retries"
Phase test-win64 ctest --preset win64 -j "$jobs"

Phase fuzz bash scripts/fuzz.sh --runs 500
echo "test.sh: all phases took $((SECONDS - start_all)) s" >&2
if [ -s "$wine_retries" ]; then
    echo "test.sh: Wine programs started twice (no output the first time): $(wc -l <"$wine_retries")" >&2
    sed 's/^/test.sh:   /' "$wine_retries" >&2
else
    echo "test.sh: Wine programs started twice (no output the first time): 0" >&2
fi
