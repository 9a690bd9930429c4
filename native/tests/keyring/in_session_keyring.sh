#!/bin/sh
# Runs a test program against a real Secret Service of its own: a private session bus and a
# temporary home, with no display, so nothing can prompt and no user keyring is touched.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
dbus-run-session -- "$(dirname "$0")/../../../scripts/with-test-keyring" "$@"
