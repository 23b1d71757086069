#!/usr/bin/env bash
# Disk-analysis benchmarks, warm cache, side by side with the tools users pick instead:
#   duplicates  vs rmlint, jdupes -r, fdupes -r (minimum 1 MiB, hidden files left out, as ours)
#   lens        vs gdu -n, ncdu -o, du -s
#   large_files vs find -size
#   floor: fdfind -u -t f (a bare parallel listing of the same tree)
# Prints wall time and peak memory of each run (/usr/bin/time -v), the ratio ours/theirs, and
# checks that our duplicate groups are the same set as rmlint's.
#
#   bench/disk_bench.sh [tree folder]     (default /tmp/norvel-disk-bench/home, generated if missing)
#   BIN=build-disk/bin RUNS=3 bench/disk_bench.sh
# A missing tree is made by gen_tree (320,000 files); a path that is there but not a folder, a
# missing tool or program, and a failing run of ours end the script with a message.
set -euo pipefail

usage="usage: bench/disk_bench.sh [tree folder]"
fail() { echo "disk_bench: $*" >&2; exit 2; }
case "${1:-}" in
  -h|--help) echo "$usage"; exit 0 ;;
  -*) fail "unknown option $1 ($usage)" ;;
esac
(($# <= 1)) || fail "too many arguments ($usage)"
here=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$here/build/bin}
[ -d "$BIN" ] || fail "$BIN: no such folder: build first, or set BIN"
BIN=$(cd "$BIN" && pwd)
RUNS=${RUNS:-3}
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number of at least 1, not \"$RUNS\""
TREE=$(realpath -m -- "${1:-/tmp/norvel-disk-bench/home}")
case "$TREE" in
  "$here"|"$here"/*) fail "the tree must live outside the repository" ;;
esac
for tool in rmlint jdupes fdupes gdu ncdu du find fdfind /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/setup --bench)"
done
for program in disk_run gen_tree; do
  [ -x "$BIN/$program" ] || fail "$BIN/$program missing: build first"
done
if [ ! -e "$TREE" ]; then
  "$BIN/gen_tree" "$TREE" || fail "the tree $TREE could not be generated"
elif [ ! -d "$TREE" ]; then
  fail "$TREE is not a folder"
fi

work=$(mktemp -d /tmp/norvel-disk-bench-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
MIN_KB=1024
MIN_MB=50

# run NAME COMMAND...: one warm-up run, then RUNS timed runs; keeps the fastest wall time (seconds)
# and the peak memory (KiB) of that run in TIME[NAME] and MEM[NAME]. Output goes to $work/NAME.out.
# A failing run of disk_run ends the script with its message; the peer tools' exit statuses are
# left alone (du and find, for one, end with 1 when an entry cannot be read).
declare -A TIME MEM
run() {
  local name=$1; shift
  local best="" best_mem="" i start end elapsed mem status=0
  (cd "$work" && "$@" >"$work/$name.out" 2>"$work/$name.err") || status=$?
  if ((status != 0)) && [ "$1" = "$BIN/disk_run" ]; then
    echo "disk_bench: $name failed (exit status $status):" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    (cd "$work" && /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err") || true
    end=$(date +%s%N)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    mem=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.time")
    if [ -z "$best" ] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$elapsed
      best_mem=$mem
    fi
  done
  TIME[$name]=$best
  MEM[$name]=$best_mem
}

# shellcheck source=bench/compare.sh
. "$here/bench/compare.sh"
row() {  # OURS THEIRS
  local ours=$1 theirs=$2
  printf "%-28s %9ss %9s KiB   ours/theirs %s\n" "$theirs" "${TIME[$theirs]}" "${MEM[$theirs]}" \
    "$(time_ratio "$ours" "$theirs")"
}
ours_row() {
  printf "%-28s %9ss %9s KiB\n" "$1 (Norvel)" "${TIME[$1]}" "${MEM[$1]}"
}

files=$(fdfind -u -t f . "$TREE" | wc -l)
folders=$(fdfind -u -t d . "$TREE" | wc -l)
echo "tree: $TREE ($files files, $folders folders), $(nproc) CPUs, best of $RUNS warm runs"
echo

# --- duplicates ---------------------------------------------------------------------------------
run duplicates "$BIN/disk_run" duplicates "$TREE" "$MIN_KB" "$work/ours.groups"
run rmlint rmlint -T df -o "fdupes:$work/rmlint.groups" -s "${MIN_KB}KB-1EB" "$TREE"
run jdupes jdupes -r -A -q -X "size+=:${MIN_KB}k" "$TREE"
run fdupes fdupes -r -A -q -G $((MIN_KB * 1024)) "$TREE"
echo "duplicates (minimum ${MIN_KB} KiB, hidden files left out): $(cat "$work/duplicates.out")"
ours_row duplicates
row duplicates rmlint
row duplicates jdupes
row duplicates fdupes

# Same groups as rmlint: each group as its sorted paths on one line, the lines sorted.
normalise() { awk 'BEGIN { RS = ""; FS = "\n" } { n = split($0, p, "\n")
  for (i = 2; i <= n; i++) { v = p[i]; j = i - 1; while (j > 0 && p[j] > v) { p[j + 1] = p[j]; j-- } p[j + 1] = v }
  line = ""; for (i = 1; i <= n; i++) if (p[i] != "") line = line (line == "" ? "" : "\t") p[i]; print line }' "$1" | LC_ALL=C sort; }
awk '{ gsub("\t", "\n"); print; print "" }' "$work/ours.groups" >"$work/ours.blocks"
if diff <(normalise "$work/ours.blocks") <(normalise "$work/rmlint.groups") >"$work/groups.diff"; then
  echo "groups: identical to rmlint's ($(grep -c . "$work/ours.groups") groups)"
else
  echo "groups: DIFFER from rmlint's:"; head -20 "$work/groups.diff"
fi
echo

# --- space map ----------------------------------------------------------------------------------
run lens "$BIN/disk_run" lens "$TREE" 3 40
run "gdu -n" gdu -n "$TREE"
run "ncdu -o" ncdu -q -o "$work/ncdu-export.json" "$TREE"
run "du -s" du -s "$TREE"
run "fdfind -u -t f" fdfind -u -t f . "$TREE"
echo "lens (depth 3, top 40): $(cat "$work/lens.out")"
ours_row lens
row lens "gdu -n"
row lens "ncdu -o"
row lens "du -s"
row lens "fdfind -u -t f"
echo

# --- large files --------------------------------------------------------------------------------
run large_files "$BIN/disk_run" large_files "$TREE" "$MIN_MB"
run "find -size" find "$TREE" -type f -size +$((MIN_MB * 1000000 - 1))c
echo "large_files (minimum ${MIN_MB} MB): $(cat "$work/large_files.out")"
ours_row large_files
row large_files "find -size"
row large_files "fdfind -u -t f"
