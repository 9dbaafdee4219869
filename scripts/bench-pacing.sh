#!/usr/bin/env bash
# Frame pacing of quillo-demo beside a plain sleep_for loop on the same
# schedule, on the simulated desktop: the native build, then the Windows
# build under Wine (skipped with --native-only); then quillo-pen's lateness
# idle and under load at each priority it can have (alone with --pen-only).
# Passes --runs N on.
#   scripts/bench-pacing.sh [--native-only | --pen-only] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh bench

windows=1
demo=1
pass=()
for arg in "$@"; do
  case "$arg" in
    --native-only) windows=0 ;;
    --pen-only) windows=0 demo=0 ;;
    *) pass+=("$arg") ;;
  esac
done

cmake --preset default >/dev/null
cmake --build --preset default --target quillo-demo plain_loop quillo-pen >/dev/null
targets=(--pen build/default/bin/quillo-pen)
[ "$demo" -eq 1 ] && targets+=(--native build/default/bin)

if [ "$windows" -eq 1 ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target quillo-demo-sim plain_loop >/dev/null
  # The build's own Wine prefix, made ready as scripts/test.sh does.
  export WINEDEBUG=-all WINEPREFIX="$PWD/build/wine-prefix"
  export DISPLAY=
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k || true' EXIT
  wineboot -i >/dev/null 2>&1
  wine cmd /c exit >/dev/null 2>&1
  targets+=(--windows build/windows/bin)
fi

python3 bench/pacing.py "${targets[@]}" "${pass[@]}"
