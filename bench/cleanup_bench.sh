#!/usr/bin/env bash
# The cleanup scan and clean of a very large cache, side by side with what a user would run instead:
#   scan  vs du -s      (the measuring of every candidate)
#   clean vs rm -rf     (the removal of every candidate)
# on two trees made afresh under /tmp and removed afterwards: "spread", a ~/.cache of 100,000
# folders of 9 files each (1,000,000 entries), and "flat", one cache folder holding 1,000,000
# files. Prints wall time and peak memory (/usr/bin/time) and the ratio ours/theirs; checks that
# the clean leaves the cache as empty as rm -rf does. Warm cache; the trees take a while to make.
#
#   bench/cleanup_bench.sh [spread|flat ...]      (default: both)
#   BIN=build/bin RUNS=2 bench/cleanup_bench.sh
set -euo pipefail

usage="usage: bench/cleanup_bench.sh [spread|flat ...]"
fail() { echo "cleanup_bench: $*" >&2; exit 2; }
kinds=("$@")
((${#kinds[@]})) || kinds=(spread flat)
for kind in "${kinds[@]}"; do
  case "$kind" in
    spread|flat) ;;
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
row() {  # OURS THEIRS
  local ratio
  ratio=$(awk -v a="${TIME[$1]}" -v b="${TIME[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf "  %-14s %8ss %9s KiB\n  %-14s %8ss %9s KiB   time ours/theirs %s\n" "$1" "${TIME[$1]}" "${MEM[$1]}" \
    "$2" "${TIME[$2]}" "${MEM[$2]}" "$ratio"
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
  rm -rf "$home" "$home-rm"
done
