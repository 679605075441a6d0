#!/bin/bash
# Launch to first paint and memory (PSS over the host's processes) of
# Quillory against a bare WebKitGTK 4.1 window, unconfined and with WebKit's
# sandbox on as Quillory runs its page, median of several runs taken in turn.
# usage: bench/startup/run.sh [runs]   (needs a build: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
# A home of its own for all it starts, the services a session bus starts included.
[ -n "${QUILLORY_OWN_HOME:-}" ] || exec scripts/own-home.sh bash "$0" "$@"
runs=${1:-7}
out=build/bench-startup
mkdir -p "$out"
cc -O2 -o "$out/bare" bench/startup/bare.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
cc -O2 -o "$out/firstpaint" bench/startup/firstpaint.c -lX11

# The interface's page background (Tailwind's gray-50): the bare page uses it too,
# so first paint is the moment that pixel turns this colour in both windows.
colour=f9fafb
labels=(bare sandboxed quillory)
programs=("$out/bare $colour" "$out/bare $colour sandbox" "build/host/quillory")

median() { sort -n | sed -n "$(( ($1 + 1) / 2 ))p"; }

run_all() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  declare -A times mems missed
  for _ in $(seq "$runs"); do
    for i in "${!labels[@]}"; do
      # shellcheck disable=SC2086
      read -r t m < <(HOME="$home" XDG_CONFIG_HOME="$home/c" XDG_DATA_HOME="$home/d" XDG_CACHE_HOME="$home/k" \
        "$out/firstpaint" 600 700 "$colour" 3000 ${programs[$i]})
      # A window that never painted within 20 s has no time to count; it is named, not averaged in.
      if [ "$t" -lt 0 ]; then missed[${labels[$i]}]=$(( ${missed[${labels[$i]}]:-0} + 1 )); continue; fi
      times[${labels[$i]}]+="$t "; mems[${labels[$i]}]+="$m "
    done
  done
  declare -A tm mm
  printf '%-10s %12s %12s\n' "" "first paint" "PSS"
  for label in "${labels[@]}"; do
    [ -n "${missed[$label]:-}" ] && echo "$label: ${missed[$label]} of $runs runs never painted within 20 s and are left out" >&2
    if [ -z "${times[$label]:-}" ]; then echo "$label: no run painted; no figures" >&2; exit 1; fi
    local n
    n=$(wc -w <<<"${times[$label]}")
    tm[$label]=$(tr ' ' '\n' <<<"${times[$label]}" | grep . | median "$n")
    mm[$label]=$(tr ' ' '\n' <<<"${mems[$label]}" | grep . | median "$n")
    printf '%-10s %9s ms %9s kB\n' "$label" "${tm[$label]}" "${mm[$label]}"
  done
  for floor in bare sandboxed; do
    awk -v a="${tm[quillory]}" -v b="${tm[$floor]}" -v c="${mm[quillory]}" -v d="${mm[$floor]}" -v f="$floor" \
      'BEGIN { printf "ratio to %-9s %6.2f× %11.2f×  (goal: first paint within 1.10×, PSS within 1.25× of the bare window)\n", f, a / b, c / d }'
  done
}
# A desktop session has its bus: without one each start would launch its own.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$runs"
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$runs"
else
  run_all
fi
