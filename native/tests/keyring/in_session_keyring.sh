#!/bin/sh
# Runs a test program against a real Secret Service of its own: a private session bus, a
# temporary home, and gnome-keyring unlocked with an empty password (the newline makes it create
# the login keyring; without one the first store fails). Nothing prompts and no user keyring is
# touched; the daemon ends with the bus.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
exec dbus-run-session -- sh -c 'eval "$(echo | gnome-keyring-daemon --unlock --components=secrets)"; exec "$@"' sh "$@"
