#!/bin/bash
# Builds the host with the interface embedded: build/host/quillory.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh
cmake -S host -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/host "$@"
