#!/bin/bash
# Launch to first paint and memory (PSS over the host's processes) of
# Quillory against a bare WebKitGTK 4.1 window, unconfined and with WebKit's
# sandbox on as Quillory runs its page, median of several runs taken in turn;
# and Quillory's launch to the dashboard's figures painted: the last change to
# what the page area (right of the sidebar) shows before the window settles,
# over a register with accounts and checks, so that the figures read from the
# database change what the page shows.
# usage: bench/startup/run.sh [runs]   (needs a build: scripts/build.sh)
#   QUILLORY_BEFORE=/path/to/quillory adds another build's row, run in turn with the rest.
set -euo pipefail
cd "$(dirname "$0")/../.."
# A home of its own for all it starts, the services a session bus starts included.
[ -n "${QUILLORY_OWN_HOME:-}" ] || exec scripts/own-home.sh bash "$0" "$@"
runs=${1:-7}
out=build/bench-startup
mkdir -p "$out"
cc -O2 -o "$out/bare" bench/startup/bare.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
cc -O2 -o "$out/firstpaint" bench/startup/firstpaint.c -lX11 -lXdamage

# The interface's page background (Tailwind's gray-50): the bare page uses it too,
# so first paint is the moment that pixel turns this colour in both windows.
colour=f9fafb
labels=(bare sandboxed quillory)
programs=("$out/bare $colour" "$out/bare $colour sandbox" "build/host/quillory")
if [ -n "${QUILLORY_BEFORE:-}" ]; then labels+=(before); programs+=("$QUILLORY_BEFORE"); fi
# Right of the sidebar, the dashboard's page in its 1200×800 window.
page_area=208,0,992,800
# Quillory's database, in the home each run gets.
database=c/com.brevik.quillory/quillory.db

seed_register() {
  sqlite3 "$1" <<'SQL'
INSERT INTO accounts (name, holder_name, bank_name, routing_number, account_number_enc, account_last4, opening_balance_cents)
  VALUES ('Household', 'Alex Doe', 'First Bank', '011000015', 'not-read-here', '6789', 250000),
         ('Business', 'Alex Doe', 'First Bank', '011000015', 'not-read-here', '4321', 1200000);
INSERT INTO transactions (account_id, type, check_number, date, payee, amount_cents, status)
  VALUES (1, 'check', 1001, '2026-01-05', 'Power Co', 12345, 'queued'),
         (1, 'check', 1002, '2026-01-06', 'Water Co', 4567, 'queued'),
         (2, 'check', 1001, '2026-01-07', 'Rent', 150000, 'printed');
SQL
}

median() { sort -n | sed -n "$(( ($1 + 1) / 2 ))p"; }

# One start of `program` in `home`: "first-paint PSS figures-painted".
start_once() {
  local home=$1 area=$2
  shift 2
  HOME="$home" XDG_CONFIG_HOME="$home/c" XDG_DATA_HOME="$home/d" XDG_CACHE_HOME="$home/k" \
    "$out/firstpaint" 600 700 "$colour" 3000 "$area" "$@"
}

run_all() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  # A start of each, not counted, before the runs: Quillory's makes its
  # database, which then gets the register; every program meets warm caches.
  for i in "${!labels[@]}"; do
    # shellcheck disable=SC2086
    start_once "$home" - ${programs[$i]} >/dev/null
  done
  seed_register "$home/$database"
  declare -A times mems figures missed
  for _ in $(seq "$runs"); do
    for i in "${!labels[@]}"; do
      area=-
      [ "${labels[$i]}" = bare ] || [ "${labels[$i]}" = sandboxed ] || area=$page_area
      # shellcheck disable=SC2086
      read -r t m f < <(start_once "$home" "$area" ${programs[$i]})
      # A window that never painted within 20 s has no time to count; it is named, not averaged in.
      if [ "$t" -lt 0 ]; then missed[${labels[$i]}]=$(( ${missed[${labels[$i]}]:-0} + 1 )); continue; fi
      times[${labels[$i]}]+="$t "; mems[${labels[$i]}]+="$m "; figures[${labels[$i]}]+="$f "
    done
  done
  declare -A tm mm
  printf '%-10s %12s %12s %16s\n' "" "first paint" "PSS" "figures painted"
  for label in "${labels[@]}"; do
    [ -n "${missed[$label]:-}" ] && echo "$label: ${missed[$label]} of $runs runs never painted within 20 s and are left out" >&2
    if [ -z "${times[$label]:-}" ]; then echo "$label: no run painted; no figures" >&2; exit 1; fi
    local n
    n=$(wc -w <<<"${times[$label]}")
    tm[$label]=$(tr ' ' '\n' <<<"${times[$label]}" | grep . | median "$n")
    mm[$label]=$(tr ' ' '\n' <<<"${mems[$label]}" | grep . | median "$n")
    local fm
    fm=$(tr ' ' '\n' <<<"${figures[$label]}" | grep . | median "$n")
    [ "$fm" -lt 0 ] && fm=— || fm="$fm ms"
    printf '%-10s %9s ms %9s kB %16s\n' "$label" "${tm[$label]}" "${mm[$label]}" "$fm"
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
