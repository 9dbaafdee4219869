#!/usr/bin/env bash
# Installs the Debian packages a task needs, or says how to.
#   scripts/install-packages.sh demo   what building and running the demo needs
#   scripts/install-packages.sh test   what every test build needs
#   scripts/install-packages.sh bench  what the benchmark scripts need
set -euo pipefail

demo_packages=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev)
# The Linux pen tablet: libevdev, and the screens from RandR or a Wayland
# compositor (libwayland-dev brings wayland-scanner).
demo_packages+=(pkgconf libevdev-dev libxrandr-dev libwayland-dev wayland-protocols)
# quillo-pen asks RealtimeKit for its priority through sd-bus: the header.
demo_packages+=(libsystemd-dev)
test_packages=("${demo_packages[@]}" clang libclang-rt-14-dev libgtest-dev googletest python3 unicode-data
  mingw-w64 wine wine64 librsvg2-bin zlib1g-dev libbenchmark-dev
  clang-format-14 clang-tidy-14)
# The virtual machine the pen tablet is tested in, and the X server and the
# Wayland compositor (sway, started by seatd; wayland-info) it meets there.
test_packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio
  udev xserver-xorg-core xserver-xorg-input-libinput xserver-xorg-video-dummy libxi-dev
  sway seatd wayland-utils)
# The recorders the Linux recordings the tests replay are made with, in that
# machine (scripts/record-linux-fixtures.sh).
test_packages+=(libinput-tools evemu-tools)
# The browser test of the pen recorder page.
test_packages+=(chromium python3-websocket)
# The test against the real WebDriver clients.
test_packages+=(python3-selenium chromium-driver)
bench_packages=("${test_packages[@]}" valgrind)

case "${1:-}" in
  demo) wanted=("${demo_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 demo|test|bench" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them as root with: $command" >&2
  exit 1
fi
echo "installing ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
