#!/usr/bin/env bash
# The space map and large files on a very deep tree, side by side with find:
#   lens        vs find -printf x     (every entry listed; ours measures every file too)
#   large_files vs find -type f -size (every file's size read)
# on a chain of 100,000 folders (LEVELS), a 3-byte file in each and a sparse 200 MB file at the
# bottom, made afresh under /tmp and removed afterwards. Prints wall time and peak memory
# (/usr/bin/time), the ratio ours/theirs, checks that both walks saw the whole chain, and the goal:
# each at most 2 times find. Warm cache.
#
#   bench/disk_depth_bench.sh
#   BIN=build/bin RUNS=3 LEVELS=100000 bench/disk_depth_bench.sh
set -euo pipefail

usage="usage: bench/disk_depth_bench.sh"
fail() { echo "disk_depth_bench: $*" >&2; exit 2; }
case "${1:-}" in
  "") ;;
  -h|--help) echo "$usage"; exit 0 ;;
  *) fail "unknown argument $1 ($usage)" ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$here/build/bin}
[ -x "$BIN/disk_run" ] || fail "$BIN/disk_run missing: build first, or set BIN"
RUNS=${RUNS:-3}
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number of at least 1, not \"$RUNS\""
LEVELS=${LEVELS:-100000}
[[ $LEVELS =~ ^[1-9][0-9]*$ ]] || fail "LEVELS must be a whole number of at least 1, not \"$LEVELS\""
for tool in find /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "$tool missing"
done

work=$(mktemp -d /tmp/norvel-depth-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
MIN_MB=100

# timed NAME COMMAND...: one warm-up run, then the fastest of RUNS runs into TIME[NAME] (seconds)
# and MEM[NAME] (KiB); output in $work/NAME.out. A failing run of ours ends the script with its
# message; find's exit status is left alone.
declare -A TIME MEM
timed() {
  local name=$1; shift
  local best="" best_mem="" i start end elapsed status
  for ((i = 0; i <= RUNS; i++)); do
    status=0
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || status=$?
    end=$(date +%s%N)
    if ((status != 0)) && [ "$1" = "$BIN/disk_run" ]; then
      echo "disk_depth_bench: $name failed (exit status $status):" >&2; cat "$work/err" >&2; exit 1
    fi
    cp "$work/out" "$work/$name.out"
    ((i > 0)) || continue  # the warm-up
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$elapsed; best_mem=$(tail -n 1 "$work/time")
    fi
  done
  TIME[$name]=$best
  MEM[$name]=$best_mem
}
# shellcheck source=bench/compare.sh
. "$here/bench/compare.sh"
# goal OURS THEIRS RATIO: whether OURS took at most RATIO times THEIRS.
goal() {
  local met
  met=$(awk -v a="${TIME[$1]}" -v b="${TIME[$2]}" -v r="$3" 'BEGIN { print (a <= r * b) ? "met" : "NOT met" }')
  echo "  goal: $1 at most $3 x $2: $met"
}

home=$work/home
echo "tree: a chain of $LEVELS folders in $home/Documentos, making it ..."
"$BIN/disk_run" deep "$home" "$LEVELS"
echo "$(nproc) CPUs, best of $RUNS warm runs"

# --- space map ----------------------------------------------------------------------------------
timed lens "$BIN/disk_run" lens "$home" 3 40
timed "find -printf x" find "$home" -printf x
echo "lens (depth 3, top 40): $(cat "$work/lens.out")"
expected_files=$((LEVELS + 1))
expected_bytes=$((LEVELS * 3 + 200000000))
read -r _ files _ bytes _ unreadable _ <"$work/lens.out"
listed=$(wc -c <"$work/find -printf x.out")
[ "$files" = "$expected_files" ] && [ "$bytes" = "$expected_bytes" ] && [ "$unreadable" = 0 ] ||
  echo "  MISMATCH: expected $expected_files files, $expected_bytes bytes, none unreadable"
echo "  find listed $listed entries"
row lens "find -printf x" 30
goal lens "find -printf x" 2

# --- large files --------------------------------------------------------------------------------
timed large_files "$BIN/disk_run" large_files "$home" "$MIN_MB"
timed "find -type f -size" find "$home" -type f -size +$((MIN_MB * 1000000 - 1))c
echo "large_files (minimum $MIN_MB MB): $(cat "$work/large_files.out")"
read -r _ qualifying _ scanned _ <"$work/large_files.out"
found=$(grep -c . "$work/find -type f -size.out" || true)
[ "$qualifying" = 1 ] && [ "$scanned" = "$expected_files" ] && [ "$found" = 1 ] ||
  echo "  MISMATCH: expected the one large file of $expected_files (find found $found)"
row large_files "find -type f -size" 30
goal large_files "find -type f -size" 2
