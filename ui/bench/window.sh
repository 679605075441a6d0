#!/bin/bash
# Runs the benchmarks that drive the real window (needs scripts/build.sh all).
set -euo pipefail
cd "$(dirname "$0")/.."
source ../scripts/node-path.sh
export QUILLORY_APP=${QUILLORY_APP:-$(pwd)/../build/host/quillory-automation}
# Reports when drawing reaches the X screen, for the figures taken to the pixels.
mkdir -p ../build/bench-damage
cc -O2 -o ../build/bench-damage/damage ../bench/damage/damage.c -lXdamage -lX11
export QUILLORY_DAMAGE=$(pwd)/../build/bench-damage/damage
# A home of its own: a keyring left in the real one under another password would prompt and hang.
../scripts/own-home.sh xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c \
  'echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
   npx vitest run --config bench/window.config.ts "$@"' -- "$@"
