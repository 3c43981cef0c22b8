#!/usr/bin/env bash
# Builds the panel, assembles the default environment and starts the panel there on the user's display.
# On a fresh Debian 12 machine, as root: installs what it needs, builds, stages build/default/stage, assembles
# the environment with Debian's Apache, MariaDB, PHP and phpMyAdmin (scripts/build-env.sh; only the first time,
# or again with --rebuild-env) and runs its panel.
#
# usage: scripts/run.sh [--rebuild-env] [FOLDER]     FOLDER defaults to /opt/quorvel_env/
set -euo pipefail
cd "$(dirname "$0")/.."

folder=/opt/quorvel_env/
rebuild=()
for arg in "$@"; do
    case $arg in
        --rebuild-env) rebuild=(--rebuild) ;;
        -*) echo "run: unknown option $arg (usage: scripts/run.sh [--rebuild-env] [FOLDER])" >&2; exit 2 ;;
        *) folder=$arg ;;
    esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display to show the panel on (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
    echo "run: start it from a desktop session, or over ssh -X." >&2
    exit 1
fi

bash scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target qv_stage -j "$(nproc)"

stage=build/default/stage
bash scripts/build-env.sh --stage "$stage" "${rebuild[@]}" "$folder"
exec "${folder%/}/quorvel-panel"
