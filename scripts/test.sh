#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what it needs, builds, runs every test, then
# builds and runs the unit and integration tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then
# cross-builds the Windows program (i686) with its zip package and its x86_64 twin and runs the twin's tests under
# Wine, and runs
# every fuzz target briefly (a fixed number of runs from its seed corpus).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target all qv_package

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
ctest --preset win64 -j "$jobs"

bash scripts/fuzz.sh --runs 500
