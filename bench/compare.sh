# Sourced by the shell benches: how a figure of ours stands beside a peer's. Both read the
# associative arrays TIME (seconds) and MEM (KiB) that the bench fills, keyed by a run's name.

# time_ratio OURS THEIRS: ours over theirs to two places, or "-" when theirs took no time.
time_ratio() {
  awk -v a="${TIME[$1]}" -v b="${TIME[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

# row OURS THEIRS [WIDTH]: both runs' time and peak memory, then the ratio, names in WIDTH columns.
row() {
  local width=${3:-14}
  printf "  %-${width}s %8ss %9s KiB\n  %-${width}s %8ss %9s KiB   time ours/theirs %s\n" "$1" "${TIME[$1]}" \
    "${MEM[$1]}" "$2" "${TIME[$2]}" "${MEM[$2]}" "$(time_ratio "$1" "$2")"
}
