#!/bin/sh
# Runs a command as an ordinary user: as it is when not started as root, else as nobody (65534),
# for tests whose point is a permission that root would not be held to. Exits 77 (skipped) with a
# reason when root has no setpriv to drop to nobody with, or no folder nobody can read.
#   ordinary_user.sh PROGRAM [ARGUMENT...]
# A checkout may lie where nobody cannot read (root's home, or any home of mode 0700): every
# argument that names a file nobody cannot read is copied, for the run, into a scratch folder
# nobody can read, and the command gets the copy. Nobody's working folder and TMPDIR are a scratch
# folder of its own.
set -u
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "skipped: started as root and setpriv is missing to run as an ordinary user"
  exit 77
fi
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

stage=""
for base in "${TMPDIR:-/tmp}" /tmp; do
  stage=$(mktemp -d "$base/norvel-ordinary.XXXXXX") || { stage=""; continue; }
  chmod 755 "$stage"
  if as_nobody test -r "$stage" -a -x "$stage"; then break; fi
  rm -rf "$stage"
  stage=""
done
if [ -z "$stage" ]; then
  echo "skipped: no folder nobody can read to copy the test's files into (TMPDIR=${TMPDIR:-} and /tmp)"
  exit 77
fi
trap 'rm -rf "$stage"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir "$stage/files" "$stage/work" "$stage/tmp"
chmod 755 "$stage/files"
chown 65534:65534 "$stage/work" "$stage/tmp"

# The arguments again, with copies in place of the files nobody cannot read.
count=$#
index=0
while [ "$index" -lt "$count" ]; do
  argument=$1
  shift
  index=$((index + 1))
  if [ -f "$argument" ] && ! as_nobody test -r "$argument"; then
    copy="$stage/files/$index-$(basename "$argument")"
    if ! cp "$argument" "$copy" || ! chmod a+r "$copy"; then
      echo "skipped: $argument could not be copied where nobody can read it"
      exit 77
    fi
    if [ -x "$argument" ]; then chmod a+x "$copy"; fi
    argument=$copy
  fi
  set -- "$@" "$argument"
done

cd "$stage/work" || exit 1
TMPDIR="$stage/tmp" as_nobody "$@"
status=$?
exit $status
