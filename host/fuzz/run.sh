#!/bin/sh
# Builds the fuzz targets with clang and runs each for a bounded time.
# Usage: host/fuzz/run.sh <build-dir> <seconds>
# The build folder must be a clang one (a fresh folder, or one made by this script).
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
host=$(dirname "$here")

cmake -S "$host" -B "$build" -G Ninja -DQUILLORY_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
ninja -C "$build" bridge_decode_fuzz bridge_message_fuzz scope_match_fuzz sql_text_fuzz

for target in bridge_decode_fuzz bridge_message_fuzz scope_match_fuzz sql_text_fuzz; do
  # New inputs go to the scratch corpus (first folder); the committed seeds stay as they are.
  scratch="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts"
  mkdir -p "$scratch" "$artifacts"
  echo "== $target for ${seconds}s"
  "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$scratch" "$here/corpus/$target"
done
