#!/usr/bin/env bash
# Counts, with callgrind, the instructions the replacements add to each call
# over the bare real call, and prints them as a table. Builds nothing: it runs
# build/native's callgrind_bench (or the program given as the first argument).
set -euo pipefail

top="$(cd "$(dirname "$0")/../.." && pwd)"
program="${1:-$top/build/native/bench/callgrind/callgrind_bench}"
[ -x "$program" ] || { echo "run.sh: $program not built (cmake --build build/native)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "run.sh: valgrind is not installed (scripts/setup.sh)" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind.out" \
  "$program" >"$out/log" 2>&1 || { cat "$out/log" >&2; exit 1; }

# Each dump names its case "case|variant|calls|bytes per call" and holds the
# instructions of exactly the measured calls.
for number in $(ls "$out" | sed -n 's/^callgrind\.out\.\([0-9]*\)$/\1/p' | sort -n); do
  dump="$out/callgrind.out.$number"
  label="$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")"
  total="$(sed -n 's/^totals: //p' "$dump")"
  printf '%s|%s\n' "$label" "${total:-0}"
done | awk -F'|' '
  { key = $1; per = $5 / $3; bytes[key] = $4
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    if ($2 == "bare") bare[key] = per; else hooked[key] = per }
  END {
    printf "%-56s %12s %12s %12s %10s\n", "instructions per call", "bare", "hooked", "added", "added/B"
    for (i = 1; i <= n; i++) {
      k = order[i]; added = hooked[k] - bare[k]
      perByte = (k ~ /^send/) ? sprintf("%10.2f", added / bytes[k]) : sprintf("%10s", "")
      printf "%-56s %12.1f %12.1f %12.1f %s\n", k, bare[k], hooked[k], added, perByte
    }
  }'
