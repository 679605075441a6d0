#!/bin/sh
# Runs the Secret Service tests against a private, unlocked GNOME Keyring on
# a private D-Bus session bus, so no real keyring is touched.
# Needs dbus-run-session and dbus-send (dbus) and gnome-keyring-daemon (gnome-keyring).
set -eu
binary=${1:?usage: run.sh path/to/quillory_tests}

home=$(mktemp -d "${TMPDIR:-/tmp}/quillory-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

dbus-run-session -- sh -eu -c '
  binary=$1
  echo quillory-test-password | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null || true" EXIT
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then echo "gnome-keyring-daemon did not start within a minute" >&2; exit 1; fi
    sleep 0.1
  done
  QUILLORY_SECRET_SERVICE_TEST=1 "$binary" --gtest_filter="SecretService*"
' run-secret-service "$binary"
