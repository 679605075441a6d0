#!/bin/bash
# A home of its own for what the tests and benchmarks start, removed when done:
# the keyring daemon reads and makes its login keyring under $HOME and puts its
# sockets under $XDG_RUNTIME_DIR (where it would find and unlock the caller's
# running daemon), so the caller's own are never touched.
#   scripts/own-home.sh command...    runs the command there
#   source scripts/own-home.sh        moves the calling script there
own_home=$(mktemp -d "${TMPDIR:-/tmp}/quillory-home-XXXXXX")
trap 'rm -rf "$own_home"' EXIT
mkdir -m 700 "$own_home/run"
mkdir -p "$own_home/.local/share" "$own_home/.config" "$own_home/.cache"
# A display of the caller's stays reachable.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
export QUILLORY_OWN_HOME="$own_home" HOME="$own_home" XDG_RUNTIME_DIR="$own_home/run" XDG_DATA_HOME="$own_home/.local/share" \
  XDG_CONFIG_HOME="$own_home/.config" XDG_CACHE_HOME="$own_home/.cache"
unset GNOME_KEYRING_CONTROL DBUS_SESSION_BUS_ADDRESS

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  "$@"
fi
