#!/usr/bin/env bash
# The cost of one Pointer::Update on the simulated desktop, trace off:
# nanoseconds per update (Google Benchmark) and instructions per update
# (valgrind's callgrind over two runs of different length, the difference
# divided by the extra updates, so start-up cancels out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh bench
unset QUILLO_SIM_TRACE
cmake --preset default >/dev/null
cmake --build --preset default --target update_bench update_loop >/dev/null
bin=build/default/bin

"$bin/update_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/update_loop" "$1" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
short=1000
long=21000
short_count=$(instructions $short)
long_count=$(instructions $long)
echo "instructions per Update: $(((long_count - short_count) / (long - short)))"
