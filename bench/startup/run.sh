#!/bin/bash
# Launch to first paint and memory (PSS over the host's processes) of
# Quillory against a bare WebKitGTK 4.1 window, median of several runs.
# usage: bench/startup/run.sh [runs]   (needs a build: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-7}
out=build/bench-startup
mkdir -p "$out"
cc -O2 -o "$out/bare" bench/startup/bare.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
cc -O2 -o "$out/firstpaint" bench/startup/firstpaint.c -lX11

# The interface's page background (Tailwind's gray-50): the bare page uses it too,
# so first paint is the moment that pixel turns this colour in both windows.
colour=f9fafb

measure() { # label program [args]
  local times=() mems=() missed=0
  for _ in $(seq "$runs"); do
    read -r t m < <(HOME="$home" XDG_CONFIG_HOME="$home/c" XDG_DATA_HOME="$home/d" XDG_CACHE_HOME="$home/k" \
      "$out/firstpaint" 600 700 "$colour" 3000 "${@:2}")
    # A window that never painted within 20 s has no time to count; it is named, not averaged in.
    if [ "$t" -lt 0 ]; then missed=$((missed + 1)); continue; fi
    times+=("$t"); mems+=("$m")
  done
  [ "$missed" -gt 0 ] && echo "$1: $missed of $runs runs never painted within 20 s and are left out" >&2
  if [ ${#times[@]} -eq 0 ]; then echo "$1: no run painted; no figures" >&2; exit 1; fi
  local tm mm n=${#times[@]}
  tm=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (n + 1) / 2 ))p")
  mm=$(printf '%s\n' "${mems[@]}" | sort -n | sed -n "$(( (n + 1) / 2 ))p")
  echo "$1 $tm $mm"
}

run_all() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  bare=$(measure bare "$out/bare" "$colour")
  app=$(measure quillory build/host/quillory)
  read -r _ bt bm <<<"$bare"
  read -r _ at am <<<"$app"
  printf '%-10s %12s %12s\n' "" "first paint" "PSS"
  printf '%-10s %9s ms %9s kB\n' bare "$bt" "$bm" quillory "$at" "$am"
  awk -v a="$at" -v b="$bt" -v c="$am" -v d="$bm" \
    'BEGIN { printf "ratio      %11.2f× %11.2f×  (goal: within 1.15×)\n", a / b, c / d }'
}
if [ -n "${DISPLAY:-}" ]; then run_all; else
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$runs"
fi
