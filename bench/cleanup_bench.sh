#!/usr/bin/env bash
# The cleanup scan and clean of a very large cache, side by side with what a user would run instead:
#   scan  vs du -s      (the measuring of every candidate)
#   clean vs rm -rf     (the removal of every candidate)
# on trees made afresh under /tmp and removed afterwards: "spread", a ~/.cache of 100,000
# folders of 9 files each (1,000,000 entries), "flat", one cache folder holding 1,000,000 files,
# "million", 1,000,000 files straight in ~/.cache (1,000,000 items of one rule), and "deep", a
# chain of 100,000 folders in ~/.cache, a file in each (also against find, which lists it).
# Prints wall time and peak memory (/usr/bin/time) and the ratio ours/theirs; checks that the
# clean leaves the cache as empty as rm -rf does, and the goals: the million items scanned in at
# most 1.5 times du -s and 150 MB and cleaned in at most 1.5 times rm -rf; the deep chain scanned
# in at most 2 times find and cleaned in at most 2 times rm -rf. Warm cache; the trees take a
# while to make.
#
#   bench/cleanup_bench.sh [spread|flat|million|deep ...]      (default: all four)
#   BIN=build/bin RUNS=2 bench/cleanup_bench.sh
set -euo pipefail

usage="usage: bench/cleanup_bench.sh [spread|flat|million|deep ...]"
fail() { echo "cleanup_bench: $*" >&2; exit 2; }
kinds=("$@")
((${#kinds[@]})) || kinds=(spread flat million deep)
for kind in "${kinds[@]}"; do
  case "$kind" in
    spread|flat|million|deep) ;;
    -h|--help) echo "$usage"; exit 0 ;;
    *) fail "unknown tree $kind ($usage)" ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$here/build/bin}
[ -x "$BIN/cleanup_run" ] || fail "$BIN/cleanup_run missing: build first, or set BIN"
RUNS=${RUNS:-2}
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number of at least 1, not \"$RUNS\""
command -v /usr/bin/time >/dev/null || fail "/usr/bin/time missing"

work=$(mktemp -d /tmp/norvel-cleanup-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# timed NAME COMMAND...: the fastest of RUNS runs (one run when NAME ends in "!", for commands
# that destroy their tree) into TIME[NAME] (seconds) and MEM[NAME] (KiB); output in $work/NAME.out.
declare -A TIME MEM
timed() {
  local name=$1; shift
  local runs=$RUNS best="" best_mem="" i t m
  [[ $name == *! ]] && runs=1
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
      echo "cleanup_bench: $name failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; best_mem=$m; fi
    cp "$work/out" "$work/$name.out"
  done
  TIME[$name]=$best
  MEM[$name]=$best_mem
}
# shellcheck source=bench/compare.sh
. "$here/bench/compare.sh"

# goal OURS THEIRS RATIO [KIB]: whether OURS took at most RATIO times THEIRS (and at most KIB).
goal() {
  local met
  met=$(awk -v a="${TIME[$1]}" -v b="${TIME[$2]}" -v r="$3" -v m="${MEM[$1]}" -v k="${4:-0}" \
    'BEGIN { print (a <= r * b && (k == 0 || m <= k)) ? "met" : "NOT met" }')
  echo "  goal: $1 at most $3 x $2${4:+ and $4 KiB}: $met"
}

echo "$(nproc) CPUs, best of $RUNS warm runs (one run of each removal)"
for kind in "${kinds[@]}"; do
  home=$work/$kind
  echo "tree $kind: making it in $home ..."
  "$BIN/cleanup_run" make "$kind" "$home" >/dev/null
  du -s "$home/.cache" >/dev/null  # warm
  timed "scan" "$BIN/cleanup_run" scan "$home" "$work/analysis.json"
  timed "du -s" du -s "$home/.cache"
  read -r bytes files items <"$work/scan.out"
  echo "tree $kind: scan found $items items, $files files, $bytes bytes"
  row "scan" "du -s"
  case "$kind" in
    million) goal "scan" "du -s" 1.5 153600 ;;
    deep)
      timed "find" find "$home/.cache" -printf x
      row "scan" "find"
      goal "scan" "find" 2 ;;
  esac

  # The same tree again for rm -rf.
  "$BIN/cleanup_run" make "$kind" "$home-rm" >/dev/null
  du -s "$home-rm/.cache" >/dev/null
  # Both trees on the disk before either removal: a tree whose writes are still pending goes
  # faster, and the one made second would favour rm -rf.
  sync
  timed "rm -rf!" rm -rf "$home-rm/.cache"
  # The clean confirms the analysis of the last scan, as the page does.
  timed "clean!" "$BIN/cleanup_run" clean "$home" "$work/analysis.json"
  read -r freed removed failures <"$work/clean!.out"
  left=$(find "$home/.cache" -mindepth 1 | wc -l)
  echo "tree $kind: clean freed $freed bytes, removed $removed items, $failures failures, $left entries left"
  [ "$freed" = "$bytes" ] && [ "$removed" = "$items" ] && [ "$left" = 0 ] || echo "tree $kind: MISMATCH with the scan"
  row "clean!" "rm -rf!"
  case "$kind" in
    million) goal "clean!" "rm -rf!" 1.5 ;;
    deep) goal "clean!" "rm -rf!" 2 ;;
  esac
  rm -rf "$home" "$home-rm"
done
