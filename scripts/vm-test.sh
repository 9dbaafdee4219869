#!/usr/bin/env bash
# Runs test programs inside a small virtual machine, where the kernel offers
# /dev/uinput (containers do not): Debian's kernel under qemu-system-x86_64
# with an initramfs of our own holding busybox, the input modules, the
# programs and the shared libraries they need.
#
#   scripts/vm-test.sh [NAME=VALUE]... PROGRAM [[--xorg] [--wayland] [--carry PROGRAM] [NAME=VALUE]... PROGRAM]...
#
# The programs run in turn, each with the settings written before it; one
# after --carry is not run but put in /tests beside them. With
# --xorg anywhere the machine first starts udev and an X server on display :0 (Xorg
# with the dummy video driver and libinput for input devices). At --wayland
# it stops that X server, if one runs, and starts udev, seatd and, as the
# ordinary user quillo (uid 1000), the Wayland compositor sway for the
# programs after it, which meets no device of those before: one headless
# output of 1280 x 800
# (a second, HEADLESS-2, is placed to its right when `swaymsg create_output`
# makes it), input from the kernel's devices through libinput, the software
# renderer; its socket is wayland-1 in XDG_RUNTIME_DIR=/run/user/1000, its
# IPC socket SWAYSOCK=/run/user/1000/sway.sock. The machine
# reports one verdict on its serial console: status 0 when every program
# ended with 0, 1 otherwise, 77 when qemu, a kernel, the X server or the
# compositor is not available here (the test is then skipped).
# QUILLO_VM_KERNEL picks a kernel version from /lib/modules, QUILLO_VM_ACCEL
# the accelerator (kvm or tcg); QUILLO_VM_TIMEOUT bounds the whole run in
# seconds (default 240).
set -euo pipefail

usage="usage: $0 [NAME=VALUE]... PROGRAM [[--xorg] [--wayland] [--carry PROGRAM] [NAME=VALUE]... PROGRAM]..."
skip() {
  echo "vm-test: skipped: $*" >&2
  exit 77
}

xorg=
wayland=
for word in "$@"; do
  case "$word" in
    --xorg) xorg=1 ;;
    --wayland) wayland=1 ;;
  esac
done
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found (Debian package qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio not found (Debian package cpio)"
busybox=$(command -v busybox || true)
if [ -z "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
  skip "a static busybox is needed (Debian package busybox-static)"
fi
xorg_server=/usr/lib/xorg/Xorg
if [ -n "$xorg" ]; then
  for needed in "$xorg_server" /usr/lib/xorg/modules/drivers/dummy_drv.so \
      /usr/lib/xorg/modules/input/libinput_drv.so /usr/bin/xkbcomp /lib/systemd/systemd-udevd; do
    [ -e "$needed" ] || skip "$needed not found (Debian packages xserver-xorg-core, xserver-xorg-video-dummy, xserver-xorg-input-libinput, udev)"
  done
fi

wayland_programs=(/usr/bin/sway /usr/bin/swaymsg /usr/sbin/seatd /usr/bin/wayland-info /usr/bin/setpriv)
if [ -n "$wayland" ]; then
  for needed in "${wayland_programs[@]}" /lib/systemd/systemd-udevd; do
    [ -e "$needed" ] || skip "$needed not found (Debian packages sway, seatd, wayland-utils, util-linux, udev)"
  done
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
mkdir -p "$root"/{bin,modules,tests,proc,sys,dev,tmp,run,etc}
cp "$busybox" "$root/bin/busybox"

# The shared libraries a program loads, at the same paths inside.
carry_libraries() {
  local library
  for library in $(ldd "$1" 2>/dev/null | grep -oE '/[^ ]+' || true); do
    [ -e "$root$library" ] || cp --parents -L "$library" "$root"
  done
}
# Files and folders at the same paths inside, with what they load.
carry() {
  local file
  for file in "$@"; do
    mkdir -p "$root$(dirname "$file")"
    cp -a "$file" "$root$(dirname "$file")/"
    [ -f "$file" ] && carry_libraries "$file"
  done
  return 0
}

# The modules, their dependencies first, uncompressed for busybox's insmod.
load_order=()
add_module() {
  local name=$1 path dep loaded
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

# The commands: each program with the settings before it. A program after
# --carry is only carried into /tests, for another program to start.
commands=()
settings=
carry_next=
for word in "$@"; do
  case "$word" in
    --xorg) ;;
    --wayland) commands+=(start_compositor) ;;
    --carry) carry_next=1 ;;
    *=*) settings+=" '${word//\'/\'\\\'\'}'" ;;
    *)
      [ -x "$word" ] || { echo "vm-test: $word is not a program" >&2; echo "$usage" >&2; exit 2; }
      cp "$word" "$root/tests/"
      carry_libraries "$word"
      if [ -n "$carry_next" ]; then
        carry_next=
        continue
      fi
      commands+=("env$settings /tests/$(basename "$word")")
      settings=
      ;;
  esac
done
[ -z "$settings" ] || { echo "$usage" >&2; exit 2; }

# udev and libinput's data, for the X server or the compositor.
if [ -n "$xorg$wayland" ]; then
  carry /usr/share/X11/xkb /usr/share/libinput \
    /lib/systemd/systemd-udevd /bin/udevadm /lib/udev/hwdb.bin \
    /lib/udev/rules.d/50-udev-default.rules /lib/udev/rules.d/60-input-id.rules \
    /lib/udev/rules.d/60-evdev.rules
  [ -d /usr/share/libwacom ] && carry /usr/share/libwacom
fi
if [ -n "$wayland" ]; then
  carry "${wayland_programs[@]}"
  [ -d /etc/fonts ] && carry /etc/fonts
  printf 'root:x:0:0:root:/root:/bin/sh\nquillo:x:1000:1000:quillo:/tmp/home:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\nquillo:x:1000:\n' >"$root/etc/group"
  mkdir -p "$root/etc/sway"
  cat >"$root/etc/sway/config" <<'CONF'
xwayland disable
default_border none
output HEADLESS-1 mode 1280x800 position 0 0
output HEADLESS-2 mode 1280x800 position 1280 0
CONF
fi
if [ -n "$xorg" ]; then
  carry "$xorg_server" /usr/lib/xorg/modules/*/*.so /usr/lib/xorg/modules/*.so /usr/bin/xkbcomp \
    /usr/share/X11/xorg.conf.d
  mkdir -p "$root/etc/X11"
  cat >"$root/etc/X11/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "true"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "video"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831
EndSection
Section "Screen"
  Identifier "screen"
  Device "video"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x800"
  EndSubSection
EndSection
CONF
fi

{
  echo '#!/bin/busybox sh'
  echo '/bin/busybox --install -s /bin'
  echo 'mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev'
  for name in "${load_order[@]}"; do echo "insmod /modules/$name.ko || echo 'insmod $name failed'"; done
  if [ -n "$xorg$wayland" ]; then
    cat <<'START'
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon 2>/dev/null
udevadm trigger --action=add; udevadm settle
START
  fi
  if [ -n "$wayland" ]; then
    # seatd opens the input devices for the compositor, which refuses to
    # run as root; it reads the kernel's devices and none of them at start.
    cat <<'START'
start_compositor() {
[ -f /tmp/Xorg.pid ] && { kill "$(cat /tmp/Xorg.pid)"; rm /tmp/Xorg.pid; sleep 0.5; }
mkdir -p /dev/shm; mount -t tmpfs tmpfs /dev/shm
mkdir -p /run/user/1000 /tmp/home; chown 1000:1000 /run/user/1000 /tmp/home; chmod 700 /run/user/1000
SEATD_VTBOUND=0 /usr/sbin/seatd -g quillo -l error >/tmp/seatd.log 2>&1 &
for i in $(seq 100); do [ -S /run/seatd.sock ] && break; sleep 0.1; done
env HOME=/tmp/home XDG_RUNTIME_DIR=/run/user/1000 SWAYSOCK=/run/user/1000/sway.sock \
  LIBSEAT_BACKEND=seatd WLR_BACKENDS=headless,libinput WLR_RENDERER=pixman \
  WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
  /usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /usr/bin/sway -c /etc/sway/config >/tmp/sway.log 2>&1 &
for i in $(seq 300); do [ -S /run/user/1000/sway.sock ] && break; sleep 0.1; done
[ -S /run/user/1000/sway.sock ] || { echo 'the compositor did not start:'; tail -30 /tmp/seatd.log /tmp/sway.log; }
}
START
  fi
  if [ -n "$xorg" ]; then
    cat <<'START'
mkdir -p /var/lib/xkb /tmp/.X11-unix /var/log
/usr/lib/xorg/Xorg :0 -config /etc/X11/xorg.conf -noreset -nolisten tcp -logfile /tmp/Xorg.log vt1 >/tmp/Xorg.out 2>&1 &
echo $! >/tmp/Xorg.pid
for i in $(seq 150); do [ -S /tmp/.X11-unix/X0 ] && break; sleep 0.2; done
[ -S /tmp/.X11-unix/X0 ] || { echo 'the X server did not start:'; tail -30 /tmp/Xorg.log /tmp/Xorg.out; }
START
  fi
  # A line of its own, so that the first program's heading does not share
  # the console's line with the firmware's last words.
  echo "echo"
  echo 'export GTEST_COLOR=no; status=0'
  for command in "${commands[@]}"; do
    if [ "$command" = start_compositor ]; then
      echo start_compositor
    else
      echo "echo '== ${command##* }'; $command </dev/null || status=1"
    fi
  done
  if [ -n "$xorg" ]; then
    echo '[ $status = 0 ] || { echo "== the X server'"'"'s log"; grep -E "quillo|EE|WW" /tmp/Xorg.log; }'
    echo '[ $status = 0 ] || { echo "== the kernel'"'"'s last words"; dmesg | tail -20; }'
  fi
  if [ -n "$wayland" ]; then
    echo '[ $status = 0 ] || { echo "== the compositor'"'"'s log"; tail -40 /tmp/sway.log; }'
  fi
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
timeout "${QUILLO_VM_TIMEOUT:-240}" qemu-system-x86_64 -machine accel="$accel" -m 768 -smp 1 \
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
