#!/usr/bin/env bash
# The disk walks beside a FUSE share that never answers (Debian python3-fusepy), mounted at
# ~/Documentos/red of a small home made under /tmp: the space map, large files and duplicates of
# the home answer at once (they never enter the share), and a cancel sent while a
# walk that started on the share is stuck in it is answered within one second (the goal). Needs
# root and /dev/fuse.
#
#   bench/share_cancel_bench.sh
#   BIN=build/bin bench/share_cancel_bench.sh
set -euo pipefail

fail() { echo "share_cancel_bench: $*" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$here/build/bin}
[ -x "$BIN/share_cancel_bench" ] || fail "$BIN/share_cancel_bench missing: build first, or set BIN"
[ "$(id -u)" = 0 ] || fail "mounting a FUSE share needs root"
[ -e /dev/fuse ] || fail "no /dev/fuse"
[ -f /usr/lib/python3/dist-packages/fusepy.py ] || fail "python3-fusepy is not installed"

work=$(mktemp -d /tmp/norvel-share-bench.XXXXXX)
share=$work/home/Documentos/red
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  umount -l "$share" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$share" "$work/home/Vídeos"
head -c 3000000 /dev/urandom >"$work/home/Vídeos/a.mkv"
cp "$work/home/Vídeos/a.mkv" "$work/home/Vídeos/b.mkv"
cat >"$work/stall.py" <<'PY'
import sys, threading
sys.path.insert(0, '/usr/lib/python3/dist-packages')
import fusepy
class Stall(fusepy.Operations):
    def __call__(self, op, *args):
        if op in ('init', 'destroy'):
            return None
        threading.Event().wait()
fusepy.FUSE(Stall(), sys.argv[1], foreground=True, nothreads=False, fsname='norvel-stall')
PY
/usr/bin/python3 "$work/stall.py" "$share" & pid=$!
for _ in $(seq 100); do grep -q " $share " /proc/self/mountinfo && break; sleep 0.1; done
grep -q " $share " /proc/self/mountinfo || fail "the share did not mount"

# No peer runs beside: du -sx and find -xdev read the share's root to learn that it is another
# mount, and here they stay stuck in it.
# The program cannot end while its workers are stuck on the share: its lines are read as they
# come, and the share's end (in cleanup) lets it go.
"$BIN/share_cancel_bench" "$work/home" "$share" >"$work/out" & bench=$!
for _ in $(seq 600); do
  [ "$(wc -l <"$work/out")" -ge 6 ] && break
  kill -0 "$bench" 2>/dev/null || break
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
pid=""
umount -l "$share" 2>/dev/null || true
wait "$bench" || true
while read -r what secs; do
  case "$what" in
    *_home) echo "${what%_home} of the home: ${secs}s" ;;
    *_cancel)
      met=$(awk -v s="$secs" 'BEGIN { print (s != "none" && s <= 1.0) ? "met" : "NOT met" }')
      echo "${what%_cancel} stuck on the share, cancel answered in: ${secs}s   goal: within 1 s: $met" ;;
  esac
done <"$work/out"
