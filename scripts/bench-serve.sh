#!/usr/bin/env bash
# quillo-pen serve measured on the simulated desktop (bench/serve_bench.py):
# an empty Perform Actions' round trip, 1,000 timed moves served beside
# play of the same body, and Status on 50 parallel connections.
#   scripts/bench-serve.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target quillo-pen >/dev/null
python3 bench/serve_bench.py build/default/bin/quillo-pen
