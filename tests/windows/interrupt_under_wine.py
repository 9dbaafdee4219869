#!/usr/bin/env python3
"""Ctrl-C on the Windows console lifts quillo-pen's pen and its fingers,
under Wine.

Wine gives a program a console when it starts on a terminal, and turns the
terminal's interrupt character into the console's Ctrl-C. So the program
runs on a pseudo-terminal here, with standard output and error in files;
once the pen (or a two-finger gesture) is down, a Ctrl-C is typed; for
quillo-pen serve, a session presses the pen first and leaves it pressed. The run
must end with status 130, say so, and leave a trace that lifts the pen and
takes it out of range (or lifts every contact where it was), and releases
the device.

  interrupt_under_wine.py WINE PROGRAM
"""
import http.client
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


def pen_touching(call):
    return call.get("frame", {}).get("pointerFlags", 0) & IN_CONTACT


def fingers_touching(call):
    return any(r["pointerFlags"] & IN_CONTACT for r in call.get("frames", []))


def check_pen_lifted(calls, expect):
    flags = [c["frame"]["pointerFlags"] for c in calls if "frame" in c]
    expect(len(flags) >= 3 and flags[-2] & UP and not flags[-2] & IN_CONTACT,
           f"the last frame but one is not a lift: {flags[-3:]}")
    expect(len(flags) >= 1 and not flags[-1] & (IN_RANGE | IN_CONTACT),
           f"the last frame is still in range: {flags[-1:]}")


def check_fingers_lifted(calls, expect):
    frames = [c["frames"] for c in calls if "frames" in c]
    expect(len(frames) >= 2, f"{len(frames)} touch frames")
    if len(frames) < 2:
        return
    before, last = frames[-2], frames[-1]
    expect([r["pointerId"] for r in last] == [0, 1] and
           all(r["pointerFlags"] & UP and not r["pointerFlags"] & IN_CONTACT for r in last),
           f"the last frame does not lift both contacts: {last}")
    expect([r["ptPixelLocation"] for r in last] == [r["ptPixelLocation"] for r in before],
           "the contacts were not lifted where they were")


def drive_server(out_path):
    """Once quillo-pen serve says its port, a session presses the pen (and
    a palm) and leaves them held; true once done."""
    with open(out_path, encoding="utf-8", errors="replace") as f:
        line = f.readline()
    if not line.endswith("\n"):
        return False
    port = int(line.strip().rsplit(":", 1)[1])

    def post(path, body):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("POST", path, json.dumps(body),
                           {"Content-Type": "application/json"})
        answer = json.loads(connection.getresponse().read())
        connection.close()
        return answer["value"]

    session = post("/session", {"capabilities": {}})["sessionId"]
    post(f"/session/{session}/actions", {"actions": [
        {"type": "pointer", "id": "pen", "parameters": {"pointerType": "pen"},
         "actions": [{"type": "pointerMove", "x": 50, "y": 50},
                     {"type": "pointerDown", "button": 0}]}]})
    return True


# What is run, when the Ctrl-C is typed, what the frames must show after it,
# and what the run must say; a server is first driven to press the pen.
RUNS = [
    (["tap", "--hold-ms", "20000", "--json", "5", "5"], pen_touching, check_pen_lifted,
     "quillo-pen: interrupted by CTRL_C_EVENT; the pen was lifted\n"),
    (["touch", "--duration-ms", "20000", "--rate", "50", "--json", "100,100 900,100",
      "200,300 1000,300"], fingers_touching, check_fingers_lifted,
     "quillo-pen: interrupted by CTRL_C_EVENT; the fingers were lifted\n"),
    (["serve", "--port", "0"], pen_touching, check_pen_lifted,
     "quillo-pen: interrupted by CTRL_C_EVENT; the pen was lifted\n", drive_server),
]


def interrupt(wine, program, args, touching, check_lifted, said, drive=None):
    """Runs quillo-pen and types a Ctrl-C once it touches; the failures."""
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
            os.execvpe(wine, [wine, program] + args, env)

        deadline = time.monotonic() + 120
        interrupted = False
        driven = drive is None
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
            if not driven:
                driven = drive(out_path)
            if not interrupted and any(touching(c) for c in calls_of(trace)):
                os.write(terminal, b"\x03")
                interrupted = True
        if status is None:
            os.kill(pid, 9)
            return ["quillo-pen did not end within two minutes"]

        failures = []

        def expect(condition, what):
            if not condition:
                failures.append(what)

        with open(out_path, encoding="utf-8", errors="replace") as f:
            out = f.read()
        with open(err_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        calls = calls_of(trace)
        expect(interrupted, "nothing ever touched, so no Ctrl-C was typed")
        expect(status == 130, f"status {status}, expected 130")
        expect(err.replace("\r\n", "\n") == said, f"standard error {err!r}")
        if drive is None:
            try:
                result = json.loads(out)
                expect(result.get("interrupted") is True and
                       result.get("signal") == "CTRL_C_EVENT", f"result {out!r}")
            except json.JSONDecodeError:
                failures.append(f"the result is not JSON: {out!r}")
        check_lifted(calls, expect)
        expect(bool(calls) and calls[-1]["call"] == "DestroySyntheticPointerDevice",
               "the device was not released last")
        return failures


def main():
    wine, program = sys.argv[1], sys.argv[2]
    failed = False
    for run in RUNS:
        args = run[0]
        for failure in interrupt(wine, program, *run):
            print(f"{args[0]}: {failure}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
