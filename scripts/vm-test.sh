#!/usr/bin/env bash
# Runs test programs inside a small virtual machine, where the kernel offers
# /dev/uinput (containers do not): Debian's kernel under qemu-system-x86_64
# with an initramfs of our own holding busybox, the input modules, the
# programs and the shared libraries they need.
#
#   scripts/vm-test.sh [--env NAME=VALUE]... PROGRAM...
#
# Every program runs in turn, with the given environment settings; the machine reports one verdict on its serial
# console. Status 0 when every program ended with 0, 1 otherwise, 77 when
# qemu or a kernel is not available here (the test is then skipped).
# QUILLO_VM_KERNEL picks a kernel version from /lib/modules, QUILLO_VM_ACCEL
# the accelerator (kvm or tcg); QUILLO_VM_TIMEOUT bounds the whole run in
# seconds (default 240).
set -euo pipefail

skip() {
  echo "vm-test: skipped: $*" >&2
  exit 77
}

settings=()
while [ "${1:-}" = --env ]; do
  settings+=("$2")
  shift 2
done
[ $# -gt 0 ] || { echo "usage: $0 [--env NAME=VALUE]... PROGRAM..." >&2; exit 2; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found (Debian package qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio not found (Debian package cpio)"
busybox=$(command -v busybox || true)
if [ -z "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
  skip "a static busybox is needed (Debian package busybox-static)"
fi

kernel_version=${QUILLO_VM_KERNEL:-}
if [ -z "$kernel_version" ]; then
  for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -rV); do
    version=${image#/boot/vmlinuz-}
    if [ -d "/lib/modules/$version" ]; then kernel_version=$version; break; fi
  done
fi
kernel=/boot/vmlinuz-$kernel_version
modules=/lib/modules/$kernel_version
[ -n "$kernel_version" ] && [ -r "$kernel" ] && [ -d "$modules" ] ||
  skip "no readable kernel with its modules in /boot and /lib/modules (Debian package linux-image-amd64)"

work=$(mktemp -d)
trap '[ -n "${QUILLO_VM_KEEP:-}" ] && echo "vm-test: kept $work" >&2 || rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,modules,tests,proc,sys,dev,tmp}
cp "$busybox" "$root/bin/busybox"

# The modules, their dependencies first, uncompressed for busybox's insmod.
load_order=()
add_module() {
  local name=$1 path dep
  if grep -q "/$name.ko" "$modules/modules.builtin" 2>/dev/null; then return; fi
  path=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$modules/modules.dep" | head -1 | cut -d: -f1)
  [ -n "$path" ] || { echo "vm-test: kernel $kernel_version has no module $name" >&2; exit 1; }
  for dep in $(grep -E "^$path:" "$modules/modules.dep" | cut -d: -f2-); do
    dep=$(basename "$dep"); add_module "${dep%%.ko*}"
  done
  for loaded in "${load_order[@]}"; do [ "$loaded" = "$name" ] && return; done
  case "$path" in
    *.ko.xz) xz -dc "$modules/$path" >"$root/modules/$name.ko" ;;
    *.ko.zst) zstd -qdc "$modules/$path" >"$root/modules/$name.ko" ;;
    *.ko.gz) gzip -dc "$modules/$path" >"$root/modules/$name.ko" ;;
    *) cp "$modules/$path" "$root/modules/$name.ko" ;;
  esac
  load_order+=("$name")
}
add_module evdev
add_module uinput

# The programs, and every shared library they load, at the same paths.
tests=()
for program in "$@"; do
  cp "$program" "$root/tests/"
  tests+=("/tests/$(basename "$program")")
  for library in $(ldd "$program" | grep -oE '/[^ ]+'); do
    cp --parents -L "$library" "$root"
  done
done

{
  echo '#!/bin/busybox sh'
  echo '/bin/busybox --install -s /bin'
  echo 'mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev'
  for name in "${load_order[@]}"; do echo "insmod /modules/$name.ko || echo 'insmod $name failed'"; done
  echo 'export GTEST_COLOR=no; status=0'
  for setting in "${settings[@]}"; do echo "export '${setting//\'/\'\\\'\'}'"; done
  for test in "${tests[@]}"; do
    echo "echo '== $test'; $test </dev/null || status=1"
  done
  echo 'echo "quillo-vm-verdict: $status"'
  echo 'poweroff -f'
} >"$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# KVM only where the processor offers virtualisation; a /dev/kvm without it
# (in a nested guest) hangs, so software emulation is the safe choice there.
accel=tcg
if [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then accel=kvm; fi
accel=${QUILLO_VM_ACCEL:-$accel}

log=$work/serial.log
echo "vm-test: booting $kernel ($accel)" >&2
status=0
timeout "${QUILLO_VM_TIMEOUT:-240}" qemu-system-x86_64 -machine accel="$accel" -m 512 -smp 1 \
  -nographic -no-reboot -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3" </dev/null >"$log" 2>&1 || status=$?
# The console's text without carriage returns and terminal controls.
console() { sed -e 's/\r//g' -e 's/\x1bc//g' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$log"; }
console | sed -n '/^== /,$p'

verdict=$(console | sed -n 's/^quillo-vm-verdict: \([0-9]*\)$/\1/p' | tail -1)
if [ -z "$verdict" ]; then
  echo "vm-test: the machine gave no verdict (qemu status $status); its console:" >&2
  console | tail -40 >&2
  exit 1
fi
[ "$verdict" = 0 ]
