#!/bin/sh
# Runs a command as an ordinary user: as it is when not started as root, else as nobody (65534),
# for tests whose point is a permission that root would not be held to. Exits 77 (skipped) with a
# reason when root has no setpriv to drop to nobody with.
#   ordinary_user.sh PROGRAM [ARGUMENT...]
set -u
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "skipped: started as root and setpriv is missing to run as an ordinary user"
  exit 77
fi
exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
