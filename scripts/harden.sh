#!/usr/bin/env bash
# The native hardening runs: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer,
# then every fuzz target for a bounded time.
# Usage: scripts/harden.sh [seconds per fuzz target, default 25]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds="${1:-25}"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

echo "harden: address,undefined build and the whole native suite"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

# The test programs whose threads meet in the library. Programs that replace
# operator new cannot link against ThreadSanitizer's runtime, which defines it.
concurrency_tests=(stress_tests connection_table_tests replacements_tests tls_replacements_tests channel_tests
  channel_process_tests video_flow_tests)
echo "harden: thread build and the concurrency tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target "${concurrency_tests[@]}"
pattern="^($(IFS='|'; echo "${concurrency_tests[*]}"))\$"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp" \
  ctest --preset tsan -j"$jobs" -R "$pattern"

echo "harden: fuzz targets, ${seconds}s each"
fuzz="$top/build/fuzz"
mkdir -p "$fuzz"
bash fuzz/make_seeds.sh "$fuzz/seeds"
summary=()
for target in build/asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  # The corpus grows from run to run; the seeds join it every time.
  mkdir -p "$fuzz/corpus/$name" "$fuzz/artifacts"
  cp "$fuzz/seeds/$name"/* "$fuzz/corpus/$name/"
  log="$fuzz/$name.log"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz/artifacts/$name-" "$fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "harden: $name failed; the input is in $fuzz/artifacts/. Keep it as a regression:"
    echo "  od -An -tx1 -v <input> > fuzz/regressions/$name/<what>.hex"
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  time="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)"
  rss="$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")"
  summary+=("$(printf '%-22s %10s runs %5ss %6s edges %6s MB peak %s' "$name" "$runs" "$time" "$cov" "$rss" \
    "$(sed -n 's/^figures: //p' "$log")")")
done
printf 'harden: %s\n' "${summary[@]}"
