#!/usr/bin/env bash
# Builds quillo-demo and runs it on the simulated desktop with the given
# arguments, for example: scripts/demo.sh -fps 60 -duration 2
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo --target quillo-demo >/dev/null
exec build/demo/bin/quillo-demo "$@"
