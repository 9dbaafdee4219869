#!/usr/bin/env bash
# Builds and runs every test suite: GCC; Clang and GCC with AddressSanitizer
# and UndefinedBehaviorSanitizer; and the Windows build, cross-compiled with
# MinGW-w64 and run under Wine. Before them the lint (clang-format and
# clang-tidy), after the native suites each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh test
# WebdriverIO for the test of quillo-pen serve, exactly as its lock file has
# it; no package's install script runs (none is needed, and some would
# download a browser driver).
# Without npm that test reports itself skipped.
if command -v npm >/dev/null; then
  npm ci --prefix tests/serve/webdriverio --ignore-scripts --no-audit --no-fund >&2
else
  echo "npm is missing: the WebdriverIO test of quillo-pen serve will be skipped" >&2
fi

echo "== lint" >&2
scripts/lint.sh

for preset in default clang-sanitize gcc-sanitize; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -E '^uinput_vm$'
  # The virtual machine's X server has once been seen gone, silently, on a
  # heavily loaded machine; a failed run gets a second one, and the first
  # one's console stays in the output above it.
  ctest --preset "$preset" -R '^uinput_vm$' --repeat until-pass:2
done

echo "== fuzz" >&2
scripts/fuzz.sh

echo "== windows" >&2
cmake --preset windows >/dev/null
cmake --build --preset windows

# A Wine prefix of the build's own, made ready outside CTest: its first start
# takes a while, and background services started during a test would hold
# CTest's output open.
export WINEDEBUG=-all WINEPREFIX="$PWD/build/wine-prefix"
export DISPLAY=
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k || true' EXIT
wineboot -i >/dev/null 2>&1
# Windows without a display: Wine's null display driver, so that programs
# still have windows and messages (quillo-pen check makes one).
# The desktop process wineboot started keeps the driver it started with, so
# the server starts again.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k || true
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# Now and then a program under Wine ends within milliseconds, printing
# nothing, as if it never started; a failed test gets a second run, and
# the first one's failure stays in the output above it.
ctest --preset windows --repeat until-pass:2
