#!/bin/bash
# Runs the benchmarks that drive the real window (needs scripts/build.sh all).
set -euo pipefail
cd "$(dirname "$0")/.."
export QUILLORY_APP=${QUILLORY_APP:-$(pwd)/../build/host/quillory-automation}
# The keyring lives in a folder of its own: the login keyring of the machine
# may be locked with another password.
keyrings=$(mktemp -d)
trap 'rm -rf "$keyrings"' EXIT
export KEYRINGS_HOME=$keyrings
xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c \
  'echo -n bench | XDG_DATA_HOME=$KEYRINGS_HOME gnome-keyring-daemon --unlock --components=secrets >/dev/null; npx vitest run --config bench/window.config.ts "$@"' -- "$@"
