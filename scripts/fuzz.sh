#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time, all at once.
#   QUILLO_FUZZ_SECONDS   seconds per target (default 25)
#   scripts/fuzz.sh [TARGET...]   only these, e.g. scripts/fuzz.sh quote
# New inputs go to build/fuzz/corpus/, inputs that break a target to
# build/fuzz/artifacts/; the committed seeds in fuzz/corpus/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${QUILLO_FUZZ_SECONDS:-25}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_line pen_command_line integer quote screen_capture sim_settings pointer_events
  webdriver_actions linux_recordings)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  # -timeout: an input that hangs fails the target in seconds, since the
  # total time is only looked at between inputs.
  "$out/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target/" "$out/corpus/$target" "fuzz/corpus/$target" \
    >"$out/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$out/${targets[$i]}.log" | grep -o '[0-9]*$') runs, no failure" >&2
  else
    failed=1
    echo "fuzz_${targets[$i]} FAILED; log: $out/${targets[$i]}.log" >&2
    tail -40 "$out/${targets[$i]}.log" >&2
  fi
done
exit "$failed"
