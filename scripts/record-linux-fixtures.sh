#!/usr/bin/env bash
# Remakes the Linux recordings the tests replay (tests/data/linux/): inside
# the virtual machine of scripts/vm-test.sh, quillo-pen draws on its own
# uinput tablet and touchscreen (a stroke with pressure, tilt and rotation,
# the barrel held, the eraser, then a two-finger pinch) while Debian's
# `libinput record` records both devices and `evemu-record` each one. The
# strokes drawn are kept beside them (drawn.jsonl), for the tests to compare
# the replay with. Needs what vm-test.sh needs, and the Debian packages
# libinput-tools and evemu-tools; not run by the tests.
#   scripts/record-linux-fixtures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/tests/data/linux"
record=/usr/libexec/libinput/libinput-record
for needed in "$record" /usr/bin/evemu-record; do
  [ -x "$needed" ] || { echo "$needed not found (Debian packages libinput-tools, evemu-tools)" >&2; exit 1; }
done
cmake --preset default >/dev/null
cmake --build --preset default -j6 --target quillo-pen >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The strokes, as PointerEvents on a screen of 1280 x 800.
python3 - "$out/drawn.jsonl" <<'PY'
import json, sys
events = []
def pen(kind, t, x, y, pressure=0.0, tx=0, ty=0, twist=0, buttons=0):
    events.append(dict(type=kind, pointerId=2, pointerType="pen", timeStamp=t, screenX=x,
                       screenY=y, pressure=pressure, tiltX=tx, tiltY=ty, twist=twist,
                       buttons=buttons))
t = 0.0
pen("pointerover", t, 200, 200, twist=30)
for i in range(41):
    t += 8
    f = i / 40
    pen("pointerdown" if i == 0 else "pointermove", t, 200 + 400 * f, 200 + 200 * f,
        round(0.2 + 0.6 * f, 4), round(-30 + 60 * f), round(10 - 20 * f), round(30 + 170 * f),
        1 | (2 if 15 <= i < 30 else 0))
t += 8; pen("pointerup", t, 600, 400, 0, 30, -10, 200)
t += 8; pen("pointerout", t, 600, 400, 0, 30, -10, 200)
t += 100
for i in range(21):
    t += 8
    pen("pointerdown" if i == 0 else "pointermove", t, 700 + 5 * i, 300 + 10 * i,
        0.5, 0, 0, 45, 32)
t += 8; pen("pointerup", t, 800, 500, 0, 0, 0, 45, 0)
t += 8; pen("pointerout", t, 800, 500, 0, 0, 0, 45, 0)
t += 100
for i in range(31):
    t += 8
    kind = "pointerdown" if i == 0 else "pointermove"
    for finger, side in ((20, -1), (21, 1)):
        events.append(dict(type=kind, pointerId=finger, pointerType="touch", timeStamp=t,
                           screenX=640 + side * (60 + 6 * i), screenY=400, width=20, height=12,
                           pressure=0.5, buttons=1))
t += 8
for finger, side in ((20, -1), (21, 1)):
    events.append(dict(type="pointerup", pointerId=finger, pointerType="touch", timeStamp=t,
                       screenX=640 + side * 240, screenY=400, width=20, height=12, pressure=0,
                       buttons=0))
with open(sys.argv[1], "w") as f:
    for e in events:
        f.write(json.dumps(e) + "\n")
PY

# The machine's program: quillo-pen draws while the recorders listen.
{
  echo '#!/bin/sh'
  echo "cat >/tmp/drawn.jsonl <<'JSONL'"
  cat "$out/drawn.jsonl"
  echo 'JSONL'
  cat <<'SH'
QUILLO_BACKEND=uinput QUILLO_UINPUT_SCREEN=1280x800 QUILLO_UINPUT_SETTLE_MS=3000 \
  /tests/quillo-pen play /tmp/drawn.jsonl >/tmp/pen.out 2>&1 &
pen=$!
node_of() {
  for n in /sys/class/input/event*; do
    [ "$(cat "$n/device/name" 2>/dev/null)" = "$1" ] && { echo "/dev/input/${n##*/}"; return; }
  done
}
for i in $(seq 100); do
  tablet=$(node_of "quillo pen"); screen=$(node_of "quillo touchscreen")
  [ -n "$tablet" ] && [ -n "$screen" ] && break
  sleep 0.1
done
[ -n "$tablet" ] && [ -n "$screen" ] || { echo "no devices"; cat /tmp/pen.out; exit 1; }
/tests/libinput-record -o /tmp/recording.yml "$tablet" "$screen" 2>/tmp/record.err &
one=$!
/tests/evemu-record "$tablet" >/tmp/tablet.evemu 2>/tmp/evemu1.err &
two=$!
/tests/evemu-record "$screen" >/tmp/touchscreen.evemu 2>/tmp/evemu2.err &
three=$!
wait $pen || { echo "quillo-pen failed"; cat /tmp/pen.out; }
sleep 0.5
kill -INT $one $two $three; wait $one $two $three
for f in recording.yml tablet.evemu touchscreen.evemu; do
  echo "== file $f"; gzip -c /tmp/$f | base64; echo "== end"
done
cat /tmp/record.err /tmp/evemu1.err /tmp/evemu2.err
SH
} >"$work/record.sh"
chmod +x "$work/record.sh"

QUILLO_VM_TIMEOUT=120 scripts/vm-test.sh --carry "$root/build/default/bin/quillo-pen" \
  --carry "$record" --carry /usr/bin/evemu-record "$work/record.sh" | tee "$work/console.txt" || true
for f in recording.yml tablet.evemu touchscreen.evemu; do
  sed -n "/^== file $f\$/,/^== end\$/p" "$work/console.txt" | sed '1d;$d' | base64 -d | gunzip >"$out/$f"
  echo "wrote tests/data/linux/$f ($(wc -l <"$out/$f") lines)"
done
