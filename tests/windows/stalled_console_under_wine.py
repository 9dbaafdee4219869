#!/usr/bin/env python3
"""A console that stops taking output does not stop quillo-pen's pen, under Wine.

Wine gives a program started on a terminal a console that writes to it, and
a console write waits while the terminal is stopped (as a console with a
selection does on Windows). quillo-pen runs a four-second stroke on a
pseudo-terminal (standard error the console, standard output a file); once
its progress line shows, the terminal is stopped. The frames must keep their
schedule (one every 10 ms, never a gap of a second) and the run must end
with the device released; then the terminal goes on.

  stalled_console_under_wine.py WINE PROGRAM
"""
import fcntl
import os
import select
import sys
import tempfile
import termios
import time

from wine_trace import calls_of, windows_path

IN_CONTACT = 0x4


def main():
    wine, program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        trace = os.path.join(work, "trace.jsonl")
        out_path = os.path.join(work, "out.txt")
        env = dict(os.environ, QUILLO_SIM_TRACE=windows_path(trace))
        master, terminal = os.openpty()
        pid = os.fork()
        if pid == 0:
            os.setsid()
            os.close(master)
            fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
            out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            os.dup2(terminal, 0)
            os.dup2(out, 1)
            os.dup2(terminal, 2)
            os.execvpe(wine, [wine, program, "draw", "--duration-ms", "4000", "--rate", "100",
                              "0,0 400,0"], env)

        shown = b""
        stalled = False
        status = None
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if stalled:
                time.sleep(0.05)
                if any(c["call"] == "DestroySyntheticPointerDevice" for c in calls_of(trace)):
                    termios.tcflow(terminal, termios.TCOON)
                    stalled = False
            elif select.select([master], [], [], 0.05)[0]:
                try:
                    shown += os.read(master, 4096)
                except OSError:
                    pass
                if b"quillo-pen: " in shown and not any(
                        c["call"] == "DestroySyntheticPointerDevice" for c in calls_of(trace)):
                    termios.tcflow(terminal, termios.TCOOFF)
                    stalled = True
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(wait_status)
                break
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            print("quillo-pen did not end within two minutes", file=sys.stderr)

        failures = []

        def expect(condition, what):
            if not condition:
                failures.append(what)

        calls = calls_of(trace)
        touching = [c["t_ns"] for c in calls
                    if c.get("frame", {}).get("pointerFlags", 0) & IN_CONTACT]
        widest = max((b - a for a, b in zip(touching, touching[1:])), default=0)
        expect(b"quillo-pen: " in shown, "the progress line never showed")
        expect(status == 0, f"status {status}, expected 0")
        expect(len(touching) >= 400, f"{len(touching)} frames in contact, expected 400 or more")
        expect(widest < 1_000_000_000, f"a gap of {widest / 1e6:.1f} ms between frames")
        expect(bool(calls) and calls[-1]["call"] == "DestroySyntheticPointerDevice",
               "the device was not released last")
        os.close(master)
        os.close(terminal)
        for failure in failures:
            print(failure, file=sys.stderr)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
