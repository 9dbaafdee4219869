#!/usr/bin/env bash
# quillo-pen on a recording of 1,000,000 samples, today's program beside
# the one of an earlier commit (by default where this branch left main; on
# main itself, name the commit), both built here in one run: reading alone (the file ends with a bad line,
# so the program reads it all and stops before playing), then the dry run
# as text and as JSON. Then reading alone of a touch recording of the same
# size: two fingers pinching, as a browser logs them (a program from before
# touch was read refuses its first line, so only today's reads it). Peak
# memory is the maximum resident set size (the child's rusage); samples a
# second count reading alone. Then, today's program only, reading alone of
# the same pen as a libinput recording and as an evemu file, each frame as
# quillo's tablet reports a move (X, Y, pressure, tilt, SYN_REPORT), with
# the comments the recorders write.
#   scripts/bench-reading.sh [BASE_COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
base="${1:-$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)}"
samples=1000000
work="$(mktemp -d)"
trap 'git -C "$root" worktree remove --force "$work/base" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

cmake --preset default >/dev/null
cmake --build --preset default --target quillo-pen >/dev/null
git worktree add --detach "$work/base" "$base" >/dev/null 2>&1
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/base/build" --target quillo-pen >/dev/null

python3 - "$work/pen.jsonl" "$samples" <<'PY'
import math, sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as out:
    for i in range(count):
        t = i * 4.0  # a pen reporting at 250 Hz
        kind = "pointerdown" if i % 500 == 1 else "pointerup" if i % 500 == 499 else "pointermove"
        down = 1 if 1 <= i % 500 < 499 else 0
        x = 400 + 300 * math.cos(i / 300)
        y = 300 + 200 * math.sin(i / 200)
        out.write('{"type":"%s","pointerId":2,"pointerType":"pen","timeStamp":%.3f,'
                  '"screenX":%.2f,"screenY":%.2f,"pressure":%.4f,"tiltX":%d,"tiltY":%d,'
                  '"twist":%d,"buttons":%d}\n'
                  % (kind, t, x, y, 0.3 + 0.4 * down * abs(math.sin(i / 50)), i % 30 - 15,
                     10 - i % 20, i % 360, down))
PY
sed '$s/"pressure":[0-9.]*/"pressure":2/' "$work/pen.jsonl" >"$work/pen-bad.jsonl"
echo "recording: $samples samples, $(($(stat -c %s "$work/pen.jsonl") / 1000000)) MB"

python3 - "$work/touch.jsonl" "$samples" <<'PY'
import math, sys
path, count = sys.argv[1], int(sys.argv[2])
frames = 250  # of one pinch: both fingers down, spread apart, lifted
with open(path, "w") as out:
    for i in range(count):
        frame, finger = divmod(i, 2)
        pinch, k = divmod(frame, frames)
        kind = "pointerdown" if k == 0 else "pointerup" if k == frames - 1 else "pointermove"
        down = kind != "pointerup"
        t = frame * 4.0  # a touch screen reporting at 250 Hz, both fingers in each frame
        spread = 40 + 250 * k / (frames - 1)
        turn = frame / 300
        side = -1 if finger == 0 else 1
        x = 800 + side * spread * math.cos(turn)
        y = 500 + side * spread * math.sin(turn)
        # A browser gives every touch a pointerId of its own.
        out.write('{"type":"%s","pointerId":%d,"pointerType":"touch","isPrimary":%s,'
                  '"timeStamp":%.3f,"screenX":%.2f,"screenY":%.2f,"width":%.2f,"height":%.2f,'
                  '"pressure":%.4f,"tiltX":0,"tiltY":0,"twist":%d,"buttons":%d}\n'
                  % (kind, 10 + 2 * pinch + finger, "true" if finger == 0 else "false", t, x, y,
                     20 + 4 * math.sin(frame / 40), 24 + 3 * math.cos(frame / 50),
                     0.4 + 0.2 * down * abs(math.sin(frame / 60)), (frame + 90 * finger) % 360,
                     1 if down else 0))
PY
sed '$s/"pressure":[0-9.]*/"pressure":2/' "$work/touch.jsonl" >"$work/touch-bad.jsonl"
echo "touch recording: $samples samples, $(($(stat -c %s "$work/touch.jsonl") / 1000000)) MB"

python3 - "$work/pen.yml" "$work/pen.evemu" "$samples" <<'PY'
import math, sys
yml, evemu, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = {0: "ABS_X", 1: "ABS_Y", 24: "ABS_PRESSURE", 26: "ABS_TILT_X"}
with open(yml, "w") as y, open(evemu, "w") as e:
    y.write("# libinput record\nversion: 1\nndevices: 1\nlibinput:\n  version: \"1.22.1\"\n"
            "devices:\n- node: /dev/input/event5\n  evdev:\n    name: \"quillo pen\"\n"
            "    codes:\n      0: [0]\n      1: [320, 321, 330, 331] # EV_KEY\n"
            "      3: [0, 1, 24, 26, 27] # EV_ABS\n    absinfo:\n      0: [0, 1919, 0, 0, 4]\n"
            "      1: [0, 1079, 0, 0, 4]\n      24: [0, 1024, 0, 0, 0]\n"
            "      26: [-90, 90, 0, 0, 57]\n      27: [-90, 90, 0, 0, 57]\n"
            "    properties: [1]\n  events:\n")
    e.write("# EVEMU 1.3\nN: quillo pen\nI: 0006 7175 0001 0001\nP: 02 00 00 00 00 00 00 00\n"
            "B: 00 0b 00 00 00 00 00 00 00\n" + "B: 01 00 00 00 00 00 00 00 00\n" * 5 +
            "B: 01 03 0c 00 00 00 00 00 00\nB: 03 03 00 00 0d 00 00 00 00\n"
            "A: 00 0 1919 0 0 4\nA: 01 0 1079 0 0 4\nA: 18 0 1024 0 0 0\n"
            "A: 1a -90 90 0 0 57\nA: 1b -90 90 0 0 57\n")
    for i in range(count):
        t = i * 4000  # microseconds: a pen reporting at 250 Hz
        sec, usec = divmod(t, 1000000)
        events = [(3, 0, 400 + round(300 * math.cos(i / 300))),
                  (3, 1, 300 + round(200 * math.sin(i / 200))),
                  (3, 24, 300 + i % 400), (3, 26, i % 30 - 15)]
        if i == 0:
            events = [(1, 320, 1), (1, 330, 1)] + events
        y.write("  - evdev:\n")
        for kind, code, value in events + [(0, 0, 0)]:
            if kind == 0:
                comment = "------------ SYN_REPORT (0) ---------- +4ms"
            else:
                comment = "%s / %-20s %6d" % ("EV_ABS" if kind == 3 else "EV_KEY",
                                               names.get(code, "BTN"), value)
            y.write("    - [%3d, %6d, %3d, %3d, %7d] # %s\n" % (sec, usec, kind, code, value, comment))
            e.write("E: %d.%06d %04x %04x %04d\t# %s\n" % (sec, usec, kind, code, value, comment))
    # A bad last line: read whole, nothing played.
    y.write("    - [0, 0, 3]\n")
    e.write("E: bad\n")
PY
echo "libinput recording: $(($(stat -c %s "$work/pen.yml") / 1000000)) MB, evemu file: $(($(stat -c %s "$work/pen.evemu") / 1000000)) MB"

# Prints seconds and peak kilobytes of one run (the child's own rusage).
measure() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, usage = os.wait4(child.pid, 0)
print("%.2f %d" % (time.monotonic() - start, usage.ru_maxrss))
PY
}

printf '%-10s %-22s %10s %12s %14s %14s\n' program run seconds "peak MB" "bytes/sample" "samples/s"
for which in base new; do
  if [ "$which" = base ]; then pen="$work/base/build/bin/quillo-pen"; else pen="$root/build/default/bin/quillo-pen"; fi
  runs=("reading" "dry run (text)" "dry run (--json)")
  [ "$which" = new ] && runs+=("touch reading" "libinput reading" "evemu reading")
  for run in "${runs[@]}"; do
    case "$run" in
      reading) read -r secs kb < <(measure "$pen" play --dry-run "$work/pen-bad.jsonl") ;;
      "dry run (text)") read -r secs kb < <(measure "$pen" play --dry-run "$work/pen.jsonl") ;;
      "touch reading") read -r secs kb < <(measure "$pen" play --dry-run "$work/touch-bad.jsonl") ;;
      "libinput reading") read -r secs kb < <(measure "$pen" play --dry-run "$work/pen.yml") ;;
      "evemu reading") read -r secs kb < <(measure "$pen" play --dry-run "$work/pen.evemu") ;;
      *) read -r secs kb < <(measure "$pen" play --dry-run --json "$work/pen.jsonl") ;;
    esac
    rate="-"
    [[ "$run" = *reading ]] && rate=$(python3 -c "print(round($samples / max($secs, 0.01)))")
    printf '%-10s %-22s %10s %12s %14s %14s\n' "$which" "$run" "$secs" \
      "$(python3 -c "print(round($kb / 1024, 1))")" \
      "$(python3 -c "print(round($kb * 1024 / $samples))")" "$rate"
  done
done
