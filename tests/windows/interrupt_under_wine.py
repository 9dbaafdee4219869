#!/usr/bin/env python3
"""Ctrl-C on the Windows console lifts quillo-pen's pen, under Wine.

Wine gives a program a console when it starts on a terminal, and turns the
terminal's interrupt character into the console's Ctrl-C. So the program
runs on a pseudo-terminal here, with standard output and error in files;
once the pen is down, a Ctrl-C is typed. The run must end with status 130,
say so, and leave a trace that lifts the pen, takes it out of range and
releases the device.

  interrupt_under_wine.py WINE PROGRAM
"""
import json
import os
import pty
import select
import sys
import tempfile
import time

from wine_trace import calls_of, windows_path

IN_CONTACT = 0x4
IN_RANGE = 0x2
UP = 0x40000


def main():
    wine, program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        trace = os.path.join(work, "trace.jsonl")
        out_path = os.path.join(work, "out.json")
        err_path = os.path.join(work, "err.txt")
        env = dict(os.environ, QUILLO_SIM_TRACE=windows_path(trace))
        pid, terminal = pty.fork()
        if pid == 0:
            out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            os.dup2(out, 1)
            os.dup2(err, 2)
            os.execvpe(wine, [wine, program, "tap", "--hold-ms", "20000", "--json", "5", "5"],
                       env)

        deadline = time.monotonic() + 120
        interrupted = False
        status = None
        while time.monotonic() < deadline:
            if select.select([terminal], [], [], 0.05)[0]:
                try:
                    os.read(terminal, 4096)
                except OSError:
                    pass
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(wait_status)
                break
            touching = any(c.get("frame", {}).get("pointerFlags", 0) & IN_CONTACT
                           for c in calls_of(trace))
            if touching and not interrupted:
                os.write(terminal, b"\x03")
                interrupted = True
        if status is None:
            os.kill(pid, 9)
            print("quillo-pen did not end within two minutes", file=sys.stderr)
            return 1

        failures = []

        def expect(condition, what):
            if not condition:
                failures.append(what)

        with open(out_path, encoding="utf-8", errors="replace") as f:
            out = f.read()
        with open(err_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        calls = calls_of(trace)
        flags = [c["frame"]["pointerFlags"] for c in calls if "frame" in c]
        expect(interrupted, "the pen never touched, so no Ctrl-C was typed")
        expect(status == 130, f"status {status}, expected 130")
        expect(err.replace("\r\n", "\n") ==
               "quillo-pen: interrupted by CTRL_C_EVENT; the pen was lifted\n",
               f"standard error {err!r}")
        try:
            result = json.loads(out)
            expect(result.get("interrupted") is True and result.get("signal") == "CTRL_C_EVENT",
                   f"result {out!r}")
        except json.JSONDecodeError:
            failures.append(f"the result is not JSON: {out!r}")
        expect(len(flags) >= 3 and flags[-2] & UP and not flags[-2] & IN_CONTACT,
               f"the last frame but one is not a lift: {flags[-3:]}")
        expect(len(flags) >= 1 and not flags[-1] & (IN_RANGE | IN_CONTACT),
               f"the last frame is still in range: {flags[-1:]}")
        expect(bool(calls) and calls[-1]["call"] == "DestroySyntheticPointerDevice",
               "the device was not released last")
        for failure in failures:
            print(failure, file=sys.stderr)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
