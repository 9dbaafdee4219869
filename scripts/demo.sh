#!/usr/bin/env bash
# Builds quillo-demo and runs it on the simulated desktop with the given
# arguments, for example: scripts/demo.sh -fps 60 -duration 2
# The demo prints nothing when it succeeds; unless QUILLO_SIM_SVG names a
# picture already, the run's picture is drawn beside the build, and one line
# says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo --target quillo-demo >/dev/null
if [[ -n "${QUILLO_SIM_SVG:-}" ]]; then
  exec build/demo/bin/quillo-demo "$@"
fi
picture="$PWD/build/demo/quillo-demo.svg"
rm -f "$picture"
status=0
QUILLO_SIM_SVG="$picture" build/demo/bin/quillo-demo "$@" || status=$?
# Only a run on the simulated desktop draws one.
if [[ "$status" -eq 0 && -s "$picture" ]]; then
  echo "scripts/demo.sh: the picture of the run is $picture; open it in a web browser (xdg-open $picture)"
fi
exit "$status"
