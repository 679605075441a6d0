#!/bin/bash
# Sets up what is needed, builds Quillory and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh quillory
exec build/host/quillory
