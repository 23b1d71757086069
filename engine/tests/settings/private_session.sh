#!/bin/sh
# Runs a test program on a private session bus with a scratch home and XDG folders of its own, so
# that gsettings writes land in a scratch dconf database ($XDG_CONFIG_HOME/dconf/user) and never
# in the user's own settings. The tests that need it skip unless NORVEL_PRIVATE_SESSION is set.
#   private_session.sh PROGRAM [ARGUMENT...]
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvel-session.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" NORVEL_PRIVATE_SESSION="$scratch"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND GSETTINGS_SCHEMA_DIR
dbus-run-session -- "$@"
status=$?
exit $status
