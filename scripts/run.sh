#!/usr/bin/env bash
# Builds the panel and starts it from its staged program folder on the user's display.
# On a fresh Debian 12 machine, as root: installs what it needs, builds, stages build/default/stage, runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display to show the panel on (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
    echo "run: start it from a desktop session, or over ssh -X." >&2
    exit 1
fi

bash scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target qv_stage -j "$(nproc)"

stage=build/default/stage
exec "$stage/quorvel-panel"
