#!/usr/bin/env python3
"""Selenium's own pen action bodies through quillo-pen, and the same bodies in Chromium.

Each body is built with Selenium's ActionBuilder and a pen PointerInput, and
kept exactly as Selenium sends it: Selenium talks to a stand-in remote end
here that answers like a WebDriver server and keeps the body of each Perform
Actions request. quillo-pen plays it on the simulated desktop, where the pen's
state at the end of every tick and the frames sent must be what WebDriver
means by it. With chromedriver, headless Chromium performs the same bodies on
web/pen-recorder.html, and the pen state the page records at the end of every
tick must be quillo-pen's, except where Chromium is known to depart from
WebDriver and Pointer Events (named below).

  webdriver_clients_test.py --page web/pen-recorder.html --pen build/default/bin/quillo-pen \
      [SeleniumBodies | ChromiumBeside]

Ends with status 77 (skipped) where Selenium or quillo-pen is missing, or
where every test chosen skipped itself (no chromium or chromedriver).
"""

import argparse
import http.server
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.input_device import InputDevice
    from selenium.webdriver.common.actions.pointer_actions import PointerActions
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.remote.command import Command
except ImportError:
    webdriver = None

ARGS = None

# Selenium's moves last this long unless a body says otherwise.
MOVE_MS = 100

# ---- Selenium's bodies ------------------------------------------------------

if webdriver:
    class NoneInput(InputDevice):
        """A `none` input source, which Selenium's builder has no class for:
        it only holds time, with pauses."""

        def __init__(self, name):
            super().__init__(name)
            self.type = interaction.NONE

        def create_pause(self, pause_duration=0):
            self.add_action({"type": "pause", "duration": int(pause_duration * 1000)})

        def encode(self):
            return {"type": self.type, "id": self.name, "actions": self.actions}


class StandInRemoteEnd:
    """Answers Selenium as a WebDriver remote end would, and keeps the raw body
    of every Perform Actions request."""

    SESSION = "stand-in"

    def __init__(self):
        self.bodies = []
        remote = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, value):
                data = json.dumps({"value": value}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if self.path == "/session":
                    self.answer({"sessionId": remote.SESSION,
                                 "capabilities": {"browserName": "stand-in"}})
                    return
                if self.path == f"/session/{remote.SESSION}/actions":
                    remote.bodies.append(body)
                self.answer(None)

            def do_DELETE(self):
                self.answer(None)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_port}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def body_of(self, build):
        """The body Selenium sends for the actions `build(builder, pen, clock)` adds."""
        def perform(driver):
            pen = PointerInput(interaction.POINTER_PEN, "pen")
            builder = ActionBuilder(driver, mouse=pen, duration=MOVE_MS)
            clock = NoneInput("clock")
            builder.devices.append(clock)
            build(builder, pen, clock)
            builder.perform()
        return self.sent_by(perform)

    def sent_by(self, perform):
        """The body of the one Perform Actions request `perform(driver)` makes."""
        driver = webdriver.Remote(command_executor=self.url, options=webdriver.ChromeOptions())
        before = len(self.bodies)
        try:
            perform(driver)
        finally:
            driver.quit()
        if len(self.bodies) != before + 1:
            raise RuntimeError("Selenium sent no Perform Actions request")
        return self.bodies[-1]


def stroke_body(builder, pen, clock):
    """A tip stroke whose actions give pressure, tilt, twist and the angles, or
    leave them to their defaults; pauses of the pen, of the key device and of a
    `none` source."""
    act, keys = builder.pointer_action, builder.key_action
    act.move_to_location(200, 200)
    keys.pause(0)
    clock.create_pause(0)
    act.pointer_down(pressure=0.4, tilt_x=20, tilt_y=-10, twist=30)
    keys.pause(0.05)  # holds the pen down for 50 ms
    clock.create_pause(0)
    act.move_to_location(300, 200, pressure=0.9, tilt_x=-15, twist=90)
    keys.pause(0)
    clock.create_pause(0.2)  # a 100 ms move in a 200 ms tick
    act.move_by(0, 60, altitude_angle=1.0, azimuth_angle=0.5)
    act.move_by(60, 0, pressure=0.2, tilt_x=10, tilt_y=-5, altitude_angle=0.3,
                azimuth_angle=2.0)
    act.pause(0.08)
    act.move_by(20, 0)
    act.pointer_up()
    act.move_by(0, 40, tilt_x=30)


def barrel_body(builder, pen, clock):
    """The barrel pressed with nothing else (a pen's right-click, held), then
    pressed and released around the tip's contact."""
    act, keys = builder.pointer_action, builder.key_action
    act.move_to_location(200, 300)
    keys.pause(0)
    act.pointer_down(button=2)
    keys.pause(0.08)
    act.move_by(50, 0, pressure=0.7)
    act.pointer_up(button=2)
    act.move_by(50, 0)
    act.pointer_down(button=0, pressure=0.6)
    act.pointer_down(button=2, pressure=0.8)
    act.move_by(30, 0)
    act.pointer_up(button=0)
    act.move_by(30, 0, pressure=0.3)
    act.pointer_up(button=2)


def eraser_body(builder, pen, clock):
    """A stroke with the eraser, then the pen turned round to its tip."""
    act = builder.pointer_action
    act.move_to_location(500, 200)
    act.pointer_down(button=5, pressure=0.6, tilt_x=-20, tilt_y=30)
    act.move_by(80, 0, pressure=0.9, twist=45)
    act.pointer_up(button=5)
    act.move_by(0, 40)
    act.pointer_down(button=0)
    act.pointer_up(button=0)


def cancel_body(builder, pen, clock):
    """A stroke cancelled while touching, a hover cancelled, then a stroke that
    ends as usual; the wheel device holds time for a while."""
    act, wheel = builder.pointer_action, builder.wheel_action
    act.move_to_location(400, 350)
    act.pointer_down()
    act.move_by(40, 0)
    pen.create_pointer_cancel()
    act.pause(0.05)
    for _ in range(4):
        wheel.pause(0)
    wheel.pause(0.1)
    act.move_to_location(400, 400)
    pen.create_pointer_cancel()
    act.move_to_location(450, 400)
    act.pointer_down()
    act.pointer_up()


# Fingers, as Selenium's documentation builds multi-touch: an ActionBuilder
# whose pointer is a touch PointerInput, and one more touch PointerInput for
# each other finger, each with its own PointerActions. Each finger has one
# action in every tick, so that the ticks keep them in step.

def with_fingers(build, count, pen=False):
    """What makes the body of `build(builder, fingers)`: `fingers` are the
    PointerActions of `count` touch inputs; with `pen`, the builder's own
    pointer is a pen (builder.pointer_action) and the fingers come beside it."""
    def perform(driver):
        first = PointerInput(interaction.POINTER_PEN if pen else interaction.POINTER_TOUCH,
                             "pen" if pen else "finger1")
        builder = ActionBuilder(driver, mouse=first, duration=MOVE_MS)
        fingers = [] if pen else [builder.pointer_action]
        while len(fingers) < count:
            source = builder.add_pointer_input(interaction.POINTER_TOUCH,
                                               f"finger{len(fingers) + 1}")
            fingers.append(PointerActions(source, duration=MOVE_MS))
        build(builder, fingers)
        builder.perform()
    return perform


def pinch_body(builder, fingers):
    """Two fingers put down apart and moved away from each other in the same
    ticks; one lifts while the other still moves, and a finger put down again
    takes the lowest free Id."""
    left, right = fingers
    left.move_to_location(400, 300)
    right.move_to_location(500, 300)
    left.pointer_down(width=20, height=30, pressure=0.4, twist=30)
    right.pointer_down()
    left.move_to_location(300, 300, pressure=0.8, width=10)
    right.move_to_location(600, 300)
    left.pointer_up()
    right.move_by(50, 20)
    left.move_to_location(350, 350)
    right.pause(0)
    left.pointer_down()
    right.pointer_up()
    left.pointer_up()
    right.pause(0)


def palm_body(builder, fingers):
    """A palm put down and left resting while the pen draws a stroke."""
    pen, (palm,) = builder.pointer_action, fingers
    pen.pause(0)
    palm.move_to_location(600, 400)
    pen.move_to_location(200, 200)
    palm.pointer_down(width=60, height=80, pressure=0.3)
    pen.pointer_down(pressure=0.6)
    palm.pause(0)
    pen.move_to_location(300, 220, pressure=0.6)
    palm.move_by(4, 0, width=60, height=80, pressure=0.3)
    pen.pointer_up()
    palm.pause(0)
    pen.pause(0)
    palm.pointer_up()


# ---- the WebDriver reading: each tick's end state, the frames ---------------

def contact_pressure(fraction):
    """A touching pen's pressure on the platform's 0..1024 scale, never below 1."""
    return max(1, math.floor(fraction * 1024 + 0.5))


def hover(x, y, tilt=(0, 0), twist=0, barrel=False, eraser=False):
    return {"in_range": True, "at": (x, y), "pressure": 0, "tilt": tilt, "twist": twist,
            "barrel": barrel, "eraser": eraser}


def touch(x, y, pressure, tilt=(0, 0), twist=0, barrel=False, eraser=False):
    return dict(hover(x, y, tilt, twist, barrel, eraser), pressure=contact_pressure(pressure))


AWAY = {"in_range": False, "canceled": False}
CANCELED = {"in_range": False, "canceled": True}

# The frames' flags, named as the simulated desktop's trace gives them. The
# eraser's INVERTED flag is left out: which frames carry it is the library's
# own frame rule.
POINTER_FLAGS = [(0x2, "INRANGE"), (0x4, "INCONTACT"), (0x10, "FIRSTBUTTON"),
                 (0x20, "SECONDBUTTON"), (0x8000, "CANCELED"), (0x10000, "DOWN"),
                 (0x20000, "UPDATE"), (0x40000, "UP")]
PEN_FLAGS = [(0x1, "BARREL"), (0x4, "ERASER")]
NEW = 0x1

HOVER = "INRANGE UPDATE"
DOWN_TIP = "INRANGE INCONTACT FIRSTBUTTON DOWN"
TIP = "INRANGE INCONTACT FIRSTBUTTON UPDATE"
DOWN_BARREL = "INRANGE INCONTACT SECONDBUTTON DOWN / BARREL"
BARREL = "INRANGE INCONTACT SECONDBUTTON UPDATE / BARREL"
LIFT = "INRANGE UP"
LEAVE = "UPDATE"


def first(x, y, pressure, tilt=(0, 0), rotation=0):
    """What the first frame of a run of frames holds."""
    return {"at": [x, y], "pressure": pressure, "tilt": list(tilt), "rotation": rotation}


class Body:
    def __init__(self, name, build, tick_ends, frames):
        self.name, self.build, self.tick_ends, self.frames = name, build, tick_ends, frames


# Every action is read with its own properties; what an action does not give
# is the default of a pen without it: pressure 0.5 while a button is pressed
# (0 otherwise), tilt 0, twist 0. Tilt given with the angles wins.
BODIES = [
    Body("stroke", stroke_body,
         tick_ends=[hover(200, 200),
                    touch(200, 200, 0.4, tilt=(20, -10), twist=30),
                    touch(300, 200, 0.9, tilt=(-15, 0), twist=90),
                    # Pointer Events' tilt for altitude 1.0 and azimuth 0.5 radians
                    touch(300, 260, 0.5, tilt=(29, 17)),
                    touch(360, 260, 0.2, tilt=(10, -5)),
                    touch(360, 260, 0.2, tilt=(10, -5)),
                    touch(380, 260, 0.5),
                    hover(380, 260),
                    hover(380, 300, tilt=(30, 0))],
         frames=[(HOVER, first(200, 200, 0)),
                 (DOWN_TIP, first(200, 200, 410, (20, -10), 30)),
                 (TIP, None), (LIFT, first(380, 260, 0)), (HOVER, None), (LEAVE, None)]),
    # WebDriver's button 2 with nothing pressed touches with the barrel held;
    # pressed while the tip touches, it presses the barrel in contact; the tip
    # released while the barrel is held keeps the pen touching.
    Body("barrel", barrel_body,
         tick_ends=[hover(200, 300),
                    touch(200, 300, 0.5, barrel=True),
                    touch(250, 300, 0.7, barrel=True),
                    hover(250, 300),
                    hover(300, 300),
                    touch(300, 300, 0.6),
                    touch(300, 300, 0.8, barrel=True),
                    touch(330, 300, 0.5, barrel=True),
                    touch(330, 300, 0.5, barrel=True),
                    touch(360, 300, 0.3, barrel=True),
                    hover(360, 300)],
         frames=[(HOVER, None), (DOWN_BARREL, first(200, 300, 512)), (BARREL, None),
                 (LIFT, first(250, 300, 0)), (HOVER, None),
                 (DOWN_TIP, first(300, 300, 614)), (BARREL, first(300, 300, 819)),
                 (LIFT, first(360, 300, 0)), (LEAVE, None)]),
    # Button 5 is the eraser end: it leaves range as the tip and comes back
    # as the eraser, and the other way round for the tip.
    Body("eraser", eraser_body,
         tick_ends=[hover(500, 200),
                    touch(500, 200, 0.6, tilt=(-20, 30), eraser=True),
                    touch(580, 200, 0.9, twist=45, eraser=True),
                    hover(580, 200, eraser=True),
                    hover(580, 240, eraser=True),
                    touch(580, 240, 0.5),
                    hover(580, 240)],
         frames=[(HOVER, None), (LEAVE, None),
                 (DOWN_TIP + " / ERASER", first(500, 200, 614, (-20, 30))),
                 (TIP + " / ERASER", None), (LIFT, None), (HOVER, None), (LEAVE, None),
                 (DOWN_TIP, first(580, 240, 512)), (LIFT, None), (LEAVE, None)]),
    # A cancel ends the contact (or the hover) as cancelled, and the pen
    # leaves range; its next move brings it back.
    Body("cancel", cancel_body,
         tick_ends=[hover(400, 350), touch(400, 350, 0.5), touch(440, 350, 0.5), CANCELED,
                    CANCELED, hover(400, 400), CANCELED, hover(450, 400),
                    touch(450, 400, 0.5), hover(450, 400)],
         frames=[(HOVER, None), (DOWN_TIP, first(400, 350, 512)), (TIP, None),
                 ("INRANGE CANCELED UP", first(440, 350, 0)), (LEAVE, None),
                 (HOVER, first(400, 400, 0)), ("INRANGE CANCELED UPDATE", None), (LEAVE, None),
                 (HOVER, None), (DOWN_TIP, first(450, 400, 512)), (LIFT, None), (LEAVE, None)]),
]


def finger(x, y, pressure=0.5, width=0, height=0, twist=0, id=None):
    """A finger down at the end of a tick; the Id where the reading gives one."""
    state = {"at": (x, y), "pressure": contact_pressure(pressure), "width": width,
             "height": height, "twist": twist}
    return state if id is None else dict(state, id=id)


class TouchBody:
    def __init__(self, name, build, count, pen, tick_ends):
        self.name, self.build, self.count, self.pen = name, build, count, pen
        self.tick_ends = tick_ends


# The fingers down at the end of each tick, in Id order. Each action is read
# with its own contact; what it does not give is a finger's without that
# sensor: no contact area (0 by 0), pressure 0.5, twist 0.
TOUCH_BODIES = [
    TouchBody("pinch", pinch_body, 2, False, tick_ends=[
        [],
        [finger(400, 300, 0.4, 20, 30, 30, id=0), finger(500, 300, id=1)],
        [finger(300, 300, 0.8, 10, id=0), finger(600, 300, id=1)],
        [finger(650, 320, id=1)],
        [finger(650, 320, id=1)],
        [finger(350, 350, id=0)],
        []]),
    TouchBody("palm", palm_body, 1, True, tick_ends=[
        [],
        [finger(600, 400, 0.3, 60, 80, id=0)],
        [finger(600, 400, 0.3, 60, 80, id=0)],
        [finger(604, 400, 0.3, 60, 80, id=0)],
        [finger(604, 400, 0.3, 60, 80, id=0)],
        []]),
]


def describe(frame):
    flags = " ".join(name for bit, name in POINTER_FLAGS if frame["pointerFlags"] & bit)
    pen = " ".join(name for bit, name in PEN_FLAGS if frame["penFlags"] & bit)
    return flags + (" / " + pen if pen else "")


def frame_runs(frames):
    """The frames after the device's announcement, as runs of frames with the
    same flags: (the flags' names, the run's first frame)."""
    runs = []
    for frame in frames:
        if frame["pointerFlags"] == NEW:
            continue
        name = describe(frame)
        if not runs or runs[-1][0] != name:
            runs.append((name, frame))
    return runs


def ticks_of(body):
    return max(len(source["actions"]) for source in body["actions"])


def first_ticks(body, count):
    """The body with only its first `count` ticks."""
    return {"actions": [dict(source, actions=source["actions"][:count])
                        for source in body["actions"]]}


def pressed_buttons(body):
    """The buttons WebDriver holds pressed at the end of each tick, as Pointer
    Events' `buttons` bits (button 5, the eraser, is 32)."""
    pen = next(source for source in body["actions"] if source["type"] == "pointer")
    bits, pressed = {0: 1, 2: 2, 5: 32}, set()
    result = []
    for tick in range(ticks_of(body)):
        action = pen["actions"][tick] if tick < len(pen["actions"]) else {"type": "pause"}
        if action["type"] == "pointerDown":
            pressed.add(action["button"])
        elif action["type"] == "pointerUp":
            pressed.discard(action["button"])
        elif action["type"] == "pointerCancel":
            pressed.clear()
        result.append(sum(bits[button] for button in pressed))
    return result


# ---- quillo-pen -------------------------------------------------------------

def pen_environment(**settings):
    """The simulated desktop with nothing of the caller's settings, and one screen
    at the desktop's origin: its pixels are the frames' pixels."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("QUILLO_")}
    environment.update(QUILLO_SIM_DISPLAYS="1920x1080@0,0", **settings)
    return environment


def play(body, *options, **settings):
    data = body if isinstance(body, bytes) else json.dumps(body).encode()
    return subprocess.run([ARGS.pen, "play", "--format", "json", *options, "-"], input=data,
                          env=pen_environment(**settings), capture_output=True, timeout=60)


def dry_run(body):
    """quillo-pen's samples for the body, without a pen."""
    result = play(body, "--dry-run", "--json")
    if result.returncode != 0:
        raise AssertionError(f"quillo-pen refused the body: {result.stderr.decode()}")
    return json.loads(result.stdout)["samples"]


NOTHING_TO_PLAY = "no pen or touch input to play"
ENDS = ("lift", "canceled")


def reading(body):
    """quillo-pen's samples for the body, the pen's and the fingers', without
    a pen or a touch device: {"samples", "touch"}. A body cut before anything
    touches has none."""
    result = play(body, "--dry-run", "--json")
    if result.returncode == 2 and NOTHING_TO_PLAY in result.stderr.decode():
        return {"samples": [], "touch": []}
    if result.returncode != 0:
        raise AssertionError(f"quillo-pen refused the body: {result.stderr.decode()}")
    read = json.loads(result.stdout)
    return {"samples": read["samples"], "touch": read.get("touch", [])}


def fingers_down(touch):
    """The fingers down after the samples `touch`, in Id order."""
    down = {}
    for sample in touch:
        if sample["state"] in ENDS:
            down.pop(sample["finger"], None)
        else:
            down[sample["finger"]] = {"at": (sample["x"], sample["y"]),
                                      "pressure": sample["pressure"], "width": sample["width"],
                                      "height": sample["height"],
                                      "twist": sample["orientation"], "id": sample["finger"]}
    return [down[i] for i in sorted(down)]


# The touch frames' flags, as the simulated desktop's trace gives them.
TOUCH_DOWN, TOUCH_UPDATE, TOUCH_UP, TOUCH_CANCELED = 0x10000, 0x20000, 0x40000, 0x8000


def touch_frames(trace):
    """The touch frames a run sent: for each, its contacts as
    (pointerId, (x, y), flags)."""
    frames = []
    for line in map(json.loads, trace.read_text().splitlines()):
        if line["call"] != "InjectSyntheticPointerInput":
            continue
        contacts = [(f["pointerId"], tuple(f["ptPixelLocation"]), f["pointerFlags"])
                    for f in line.get("frames", []) if f["pointerType"] == 2]
        if contacts:
            frames.append(contacts)
    return frames


def played_touch(body):
    """The touch frames quillo-pen sends when it plays the body on the
    simulated desktop, and its reading of the body."""
    with tempfile.TemporaryDirectory() as work:
        trace = pathlib.Path(work, "trace.jsonl")
        played = play(body, QUILLO_SIM_TRACE=str(trace))
        if played.returncode != 0:
            raise AssertionError(f"quillo-pen did not play the body: {played.stderr.decode()}")
        return touch_frames(trace), reading(body)


def where_fingers(frames, flag):
    """Per finger, where the frames bring it down (flag TOUCH_DOWN) or lift it
    (TOUCH_UP)."""
    places = {}
    for frame in frames:
        for finger, at, flags in frame:
            if flags & flag:
                places.setdefault(finger, []).append(at)
    return places


def where_read(touch, states):
    places = {}
    for sample in touch:
        if sample["state"] in states:
            places.setdefault(sample["finger"], []).append((sample["x"], sample["y"]))
    return places


def touch_tick_ends(body):
    """The fingers down at the end of every tick of the body, as quillo-pen
    reads it; each cut body's reading must begin the whole body's."""
    whole = reading(body)
    ends = []
    for tick in range(ticks_of(body)):
        cut = reading(first_ticks(body, tick + 1))
        for kind in ("samples", "touch"):
            if cut[kind] != whole[kind][:len(cut[kind])]:
                raise AssertionError(f"the first {tick + 1} ticks alone read otherwise "
                                     f"than in the whole body ({kind})")
        ends.append(fingers_down(cut["touch"]))
    return ends


def sample_state(sample):
    if sample is None:
        return AWAY
    if not sample["in_range"]:
        return {"in_range": False, "canceled": sample.get("canceled", False)}
    return {"in_range": True, "at": (sample["x"], sample["y"]), "pressure": sample["pressure"],
            "tilt": (sample["tilt_x"], sample["tilt_y"]), "twist": sample["rotation"],
            "barrel": sample["barrel"], "eraser": sample["eraser"]}


def pen_tick_ends(body):
    """quillo-pen's pen state at the end of every tick of the body: the last
    sample of the body cut after that tick. Each cut body's samples must begin
    the whole body's."""
    whole = dry_run(body)
    ends = []
    for tick in range(ticks_of(body)):
        samples = dry_run(first_ticks(body, tick + 1))
        if samples != whole[:len(samples)]:
            raise AssertionError(f"the first {tick + 1} ticks alone play otherwise "
                                 "than in the whole body")
        ends.append(sample_state(samples[-1] if samples else None))
    return ends


# ---- the bodies, built once -------------------------------------------------

SENT = {}


def setUpModule():
    remote = StandInRemoteEnd()
    try:
        for body in BODIES:
            SENT[body.name] = remote.body_of(body.build)
        for body in TOUCH_BODIES:
            SENT[body.name] = remote.sent_by(with_fingers(body.build, body.count, body.pen))
    finally:
        remote.close()


def body_named(name):
    return json.loads(SENT[name])


def actions_of(body, kind):
    return [action for source in body["actions"] if source["type"] == kind
            for action in source["actions"]]


class SeleniumBodies(unittest.TestCase):
    """Selenium's bodies played by quillo-pen on the simulated desktop."""

    def test_selenium_sends_what_the_reading_must_take(self):
        stroke, barrel, cancel = (body_named(n) for n in ("stroke", "barrel", "cancel"))
        for body, kind in ((stroke, "key"), (stroke, "none"), (barrel, "key"), (cancel, "wheel")):
            actions = actions_of(body, kind)
            self.assertTrue(actions, f"a {kind} source")
            self.assertEqual({a["type"] for a in actions}, {"pause"})
        presses = [a for a in actions_of(stroke, "pointer") if a["type"] in ("pointerDown",
                                                                           "pointerUp")]
        self.assertTrue(all(a["duration"] == 0 for a in presses), presses)
        self.assertTrue(any("tiltX" in a and "altitudeAngle" in a
                            for a in actions_of(stroke, "pointer")))
        self.assertIn("pointerCancel", [a["type"] for a in actions_of(cancel, "pointer")])

    def test_each_tick_ends_as_webdriver_means_it(self):
        for body in BODIES:
            with self.subTest(body=body.name):
                ends = pen_tick_ends(body_named(body.name))
                self.assertEqual(len(ends), len(body.tick_ends))
                for tick, (found, expected) in enumerate(zip(ends, body.tick_ends)):
                    self.assertEqual(found, expected, f"the end of tick {tick}")

    def test_frames_sent(self):
        for body in BODIES:
            with self.subTest(body=body.name), tempfile.TemporaryDirectory() as work:
                trace = pathlib.Path(work, "trace.jsonl")
                played = play(SENT[body.name], QUILLO_SIM_TRACE=str(trace))
                self.assertEqual(played.returncode, 0, played.stderr.decode())
                frames = [line["frame"] for line in map(json.loads, trace.read_text().splitlines())
                          if line["call"] == "InjectSyntheticPointerInput"]
                runs = frame_runs(frames)
                self.assertEqual([name for name, _ in runs], [name for name, _ in body.frames])
                for (name, frame), (_, expected) in zip(runs, body.frames):
                    if expected:
                        self.assertEqual({"at": frame["ptPixelLocation"],
                                          "pressure": frame["pressure"],
                                          "tilt": [frame["tiltX"], frame["tiltY"]],
                                          "rotation": frame["rotation"]}, expected, name)

    def test_fingers_read_as_webdriver_means_them(self):
        for body in TOUCH_BODIES:
            with self.subTest(body=body.name):
                sent = body_named(body.name)
                kinds = [source.get("parameters", {}).get("pointerType")
                         for source in sent["actions"] if source["type"] == "pointer"]
                self.assertEqual(kinds.count("touch"), body.count, kinds)
                ends = touch_tick_ends(sent)
                self.assertEqual(len(ends), len(body.tick_ends))
                for tick, (found, expected) in enumerate(zip(ends, body.tick_ends)):
                    self.assertEqual(found, expected, f"the end of tick {tick}")

    def test_a_pinch_moves_both_fingers_in_every_frame(self):
        # Tick 2 moves both fingers over the same 100 ms: every sample time
        # inside it holds both, one frame.
        frames = {}
        for sample in reading(body_named("pinch"))["touch"]:
            frames.setdefault(sample["t_ns"], []).append(sample["finger"])
        inside = [t for t in frames if MOVE_MS * 1_000_000 < t < 2 * MOVE_MS * 1_000_000]
        self.assertEqual(len(inside), MOVE_MS * 240 // 1000 - 1, "240 samples a second")
        for t in inside:
            self.assertEqual(frames[t], [0, 1], f"the frame at {t} ns")

    def test_fingers_come_down_and_pair_up_in_the_frames_sent(self):
        for body in TOUCH_BODIES:
            with self.subTest(body=body.name):
                frames, read = played_touch(body_named(body.name))
                self.assertEqual(where_fingers(frames, TOUCH_DOWN),
                                 where_read(read["touch"], ("down",)))
                # Each finger lifts once for each time it came down.
                self.assertEqual({f: len(p) for f, p in where_fingers(frames, TOUCH_UP).items()},
                                 {f: len(p) for f, p in
                                  where_read(read["touch"], ENDS).items()})
                self.assertFalse(any(flags & TOUCH_CANCELED for frame in frames
                                     for _, _, flags in frame))
        # The pinch's fingers move in the same frames: from the frame that
        # brings both down to the one that lifts the first, every frame holds
        # both.
        frames, _ = played_touch(body_named("pinch"))
        both = [len(frame) for frame in frames[:next(
            i for i, frame in enumerate(frames) if any(f & TOUCH_UP for _, _, f in frame)) + 1]]
        self.assertGreater(len(both), MOVE_MS * 240 // 1000, "a frame for each sample")
        self.assertEqual(set(both), {2})

    # A finger whose move ends at the time it lifts reaches the move's end
    # before it lifts.
    def test_a_finger_lifts_where_its_move_ended(self):
        frames, read = played_touch(body_named("pinch"))
        self.assertEqual(where_fingers(frames, TOUCH_UP), where_read(read["touch"], ENDS))

    def test_the_pen_beside_a_palm_plays_both(self):
        with tempfile.TemporaryDirectory() as work:
            trace = pathlib.Path(work, "trace.jsonl")
            played = play(body_named("palm"), QUILLO_SIM_TRACE=str(trace))
            self.assertEqual(played.returncode, 0, played.stderr.decode())
            # A pen frame is traced as "frame", the contacts of a touch frame
            # as "frames".
            kinds = {f["pointerType"] for line in map(json.loads, trace.read_text().splitlines())
                     if line["call"] == "InjectSyntheticPointerInput"
                     for f in line.get("frames", [line.get("frame")])}
        self.assertEqual(kinds, {2, 3}, "touch frames (2) and pen frames (3)")

    def test_refuses_what_it_cannot_play_before_sending(self):
        def key_typed(builder, pen, clock):
            builder.pointer_action.move_to_location(100, 100)
            builder.key_action.key_down("a")

        def wheel_scrolled(builder, pen, clock):
            builder.pointer_action.move_to_location(100, 100)
            builder.wheel_action.scroll(100, 100, 0, 50)

        remote = StandInRemoteEnd()
        try:
            key_body, wheel_body = remote.body_of(key_typed), remote.body_of(wheel_scrolled)
            own_action = r"\$\.actions\[1\]\.actions\[0\]"
            cases = [("a key action", key_body, own_action, "not supported"),
                     ("a scroll", wheel_body, own_action, "not supported")]
            cases += [(name, remote.body_of(build), r"\$\.actions\[0\]\.actions\[1\]",
                       "move target out of bounds") for name, build in OUT_OF_BOUNDS]
        finally:
            remote.close()
        for name, body, path, words in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                trace = pathlib.Path(work, "trace.jsonl")
                played = play(body, QUILLO_SIM_TRACE=str(trace))
                message = played.stderr.decode()
                self.assertEqual(played.returncode, 2, message)
                self.assertRegex(message, path)
                self.assertIn(words, message)
                if words.startswith("move target"):
                    self.assertRegex(message, "1919|1920", "the bounds")
                    self.assertRegex(message, "1079|1080", "the bounds")
                sent = trace.read_text() if trace.exists() else ""
                self.assertNotIn("InjectSyntheticPointerInput", sent)


def beyond_the_right(builder, pen, clock):
    builder.pointer_action.move_to_location(100, 100).move_to_location(2500, 100)


def left_of_the_screen(builder, pen, clock):
    builder.pointer_action.move_to_location(100, 100).move_by(-150, 0)


# Outside the simulated screen and outside Chromium's viewport.
OUT_OF_BOUNDS = [("a move beyond the right edge", beyond_the_right),
                 ("a move by the pointer left of the screen", left_of_the_screen)]


# ---- Chromium beside quillo-pen ---------------------------------------------

# Where chromedriver and Chromium do not do what WebDriver and Pointer Events
# say, the fields of the ticks named are not compared: (body, ticks, fields,
# what the texts say and Chromium does instead). Chromium agreeing at one of
# these places is reported, not failed.
EVERYTHING = {"in_range", "at", "pressure", "tilt", "twist", "barrel", "eraser", "touching",
              "buttons"}
CHROMIUM_DIFFERENCES = [
    ("stroke", [3], {"tilt"},
     "WebDriver dispatches each action with its own altitudeAngle and azimuthAngle, and "
     "Pointer Events converts the angles into tiltX and tiltY where no tilt is given; "
     "chromedriver drops the angles, and the page sees tilt 0"),
    ("barrel", [8], {"touching", "pressure"},
     "Pointer Events: pressure \"MUST be 0.5 when in the active buttons state\"; with the "
     "barrel still pressed after the tip's release Chromium reports pressure 0"),
    ("barrel", [9], {"buttons"},
     "WebDriver's pointerUp takes the button out of the pointer's pressed buttons; on the "
     "next move chromedriver reports the released tip (buttons 1) as pressed again"),
    ("cancel", range(3, 8), EVERYTHING,
     "WebDriver's pointerCancel cancels the pointer's interaction, which Pointer Events "
     "reports as pointercancel, then pointerout and pointerleave; chromedriver makes a "
     "pointerdown of it instead and keeps the tip pressed"),
]
# WebDriver's pointerMove goes through its duration in steps, each at the part
# of the way that the part of the duration gone says, reaching the target as
# the duration ends; chromedriver reaches the target at the start of the tick
# and then waits. So only the ticks' end states are compared.
ERASER_REFUSED = ("Pointer Events numbers the pen's eraser button 5 (buttons 32), and "
                  "WebDriver takes any button from 0; chromedriver refuses button 5 as an "
                  "invalid argument")

TIP_BIT, BARREL_BIT, ERASER_BIT = 1, 2, 32
LEFT_RANGE = {"pointercancel", "pointerout", "pointerleave"}


def compared(state, buttons):
    """A pen state with what follows from it, as the page and quillo-pen are compared."""
    if not state["in_range"]:
        return {"in_range": False}
    return dict(state, touching=state["pressure"] > 0,
                eraser=state["eraser"] and state["pressure"] > 0, buttons=buttons)


def recorded_state(line, origin):
    """The pen state a line of the page's recording shows, read as quillo-pen
    reads a recording: touching when buttons has the tip or the eraser, or the
    barrel with a pressure above 0."""
    if line is None or line["type"] in LEFT_RANGE:
        return {"in_range": False}
    buttons = line["buttons"]
    touching = bool(buttons & (TIP_BIT | ERASER_BIT)) or bool(
        buttons & BARREL_BIT and line["pressure"] > 0)
    return {"in_range": True, "at": (line["screenX"] - origin[0], line["screenY"] - origin[1]),
            "pressure": contact_pressure(line["pressure"]) if touching else 0,
            "tilt": (line["tiltX"], line["tiltY"]), "twist": line["twist"],
            "barrel": bool(buttons & BARREL_BIT), "eraser": bool(buttons & ERASER_BIT),
            "touching": touching, "buttons": buttons}


class ChromiumSession:
    """chromedriver with headless Chromium on the recorder page, in a fresh profile."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="quillo-chromium-")
        self.log = pathlib.Path(self.profile, "chromedriver.log")
        options = webdriver.ChromeOptions()
        options.binary_location = ARGS.chromium
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={self.profile}/user-data",
                     "--window-size=1000,700"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to sandbox as root
        try:
            self.driver = webdriver.Chrome(
                service=Service(ARGS.chromedriver, log_path=str(self.log)), options=options)
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.page = pathlib.Path(ARGS.page).resolve().as_uri()

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def fresh_page(self):
        """The page reloaded and recording, with no button pressed."""
        self.driver.execute(Command.W3C_CLEAR_ACTIONS)
        self.driver.get(self.page)
        self.driver.execute_script("document.getElementById('record').click()")
        # The screen position of the page's top left corner.
        return self.driver.execute_script("return [screenX + outerWidth - innerWidth, "
                                          "screenY + outerHeight - innerHeight]")

    def recording(self):
        return [json.loads(line) for line in self.driver.execute_script(
            "return recording.lines.map((line) => line.text)")]

    def fresh_touch_page(self):
        """The page reloaded and recording its touch pointers' events."""
        origin = self.fresh_page()
        self.driver.execute_script(TOUCH_RECORDER)
        return origin

    def touch_recording(self):
        # A lift can reach the page after the actions' answer: two frames on,
        # every event of the actions is in.
        self.driver.execute_async_script(
            "requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        return self.driver.execute_script("return fingerLines")

    def perform(self, body):
        self.driver.execute(Command.W3C_ACTIONS, body)

    def tick_ends(self, body, touch=False):
        """Performs the whole body, then the body cut after each tick, each on a
        fresh page; returns the page's origin, the whole body's recording and how
        many of its lines each tick ends after. The recording of a cut body must
        begin the whole body's.

        Performing one tick to a request would be quicker, but chromedriver does
        not keep a pointer's pressed buttons from one request to the next as
        WebDriver's input state does (it reports buttons 4 for the barrel).
        With `touch`, the recording is of the touch pointers' events, and only
        each pointer's events keep their order: Chromium dispatches the
        pointermove events of fingers moved in one frame in any order."""
        fresh = self.fresh_touch_page if touch else self.fresh_page
        recording = self.touch_recording if touch else self.recording
        kept = by_pointer if touch else without_times
        origin = fresh()
        self.perform(body)
        whole = recording()
        counts = []
        for tick in range(ticks_of(body)):
            fresh()
            self.perform(first_ticks(body, tick + 1))
            cut = recording()
            if kept(cut) != kept(whole[:len(cut)]):
                raise AssertionError(f"the first {tick + 1} ticks alone make other events "
                                     "than in the whole body")
            counts.append(len(cut))
        return origin, whole, counts


# Records the touch pointers' events on the page, beside its pen recording.
TOUCH_RECORDER = """
window.fingerLines = [];
for (const type of ["pointerdown", "pointermove", "pointerup", "pointercancel"]) {
  window.addEventListener(type, (e) => {
    if (e.pointerType !== "touch") return;
    fingerLines.push({type: e.type, pointerId: e.pointerId, screenX: e.screenX,
                      screenY: e.screenY, width: e.width, height: e.height,
                      pressure: e.pressure, twist: e.twist, buttons: e.buttons});
  }, true);
}
"""


def page_fingers(lines, origin):
    """The touch pointers down after the page's events `lines`, ordered by place."""
    down = {}
    for line in lines:
        if line["type"] in ("pointerup", "pointercancel") or not line["buttons"] & 1:
            down.pop(line["pointerId"], None)
            continue
        down[line["pointerId"]] = {
            "at": (line["screenX"] - origin[0], line["screenY"] - origin[1]),
            "pressure": contact_pressure(line["pressure"]), "width": line["width"],
            "height": line["height"], "twist": line["twist"]}
    return sorted(down.values(), key=lambda f: f["at"])


def compared_fingers(fingers):
    """quillo-pen's fingers as the page reports them, ordered by place: Pointer
    Events gives a contact of no size a width and height of 1, and no Ids."""
    return sorted(({key: (max(1, value) if key in ("width", "height") else value)
                    for key, value in f.items() if key != "id"} for f in fingers),
                  key=lambda f: f["at"])


def by_pointer(lines):
    """Each pointer's events, in their order."""
    events = {}
    for line in lines:
        events.setdefault(line["pointerId"], []).append(line)
    return events


def without_times(lines):
    return [{key: value for key, value in line.items() if key != "timeStamp"} for line in lines]


class ChromiumBeside(unittest.TestCase):
    """The same bodies performed by chromedriver on the recorder page."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.chromium:
            raise unittest.SkipTest("no Chromium (Debian package chromium)")
        if not ARGS.chromedriver:
            raise unittest.SkipTest("no chromedriver (Debian package chromium-driver)")
        cls.session = ChromiumSession()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_each_tick_ends_as_in_quillo_pen(self):
        for body in BODIES:
            with self.subTest(body=body.name):
                sent = body_named(body.name)
                try:
                    self.compare_tick_ends(body.name, sent)
                except WebDriverException as refused:
                    eraser = any(a.get("button") == 5 for a in actions_of(sent, "pointer"))
                    if not eraser or "invalid argument" not in refused.msg:
                        raise
                    print(f"{body.name}: not compared: {ERASER_REFUSED}", file=sys.stderr)

    def compare_tick_ends(self, name, body):
        origin, lines, counts = self.session.tick_ends(body)
        quillo = pen_tick_ends(body)
        buttons = pressed_buttons(body)
        for tick, count in enumerate(counts):
            page = recorded_state(lines[count - 1] if count else None, origin)
            pen = compared(quillo[tick], buttons[tick])
            skipped = set().union(*(fields for body_name, ticks, fields, _ in CHROMIUM_DIFFERENCES
                                    if body_name == name and tick in ticks))
            for field in sorted(set(page) | set(pen)):
                if field in skipped:
                    if page.get(field) == pen.get(field) and skipped != EVERYTHING:
                        print(f"{name}, tick {tick}: Chromium now agrees on {field}",
                              file=sys.stderr)
                    continue
                self.assertEqual(page.get(field), pen.get(field),
                                 f"{field} at the end of tick {tick}: the page, quillo-pen")

    def test_fingers_end_each_tick_as_in_quillo_pen(self):
        for body in TOUCH_BODIES:
            with self.subTest(body=body.name):
                sent = body_named(body.name)
                origin, lines, counts = self.session.tick_ends(sent, touch=True)
                quillo = touch_tick_ends(sent)
                for tick, count in enumerate(counts):
                    self.assertEqual(page_fingers(lines[:count], origin),
                                     compared_fingers(quillo[tick]),
                                     f"the fingers down at the end of tick {tick}: "
                                     "the page, quillo-pen")

    def test_refuses_moves_out_of_bounds(self):
        # The viewport is 1000 by 557 CSS pixels here, the simulated screen
        # 1920 by 1080: these moves leave both.
        remote = StandInRemoteEnd()
        try:
            cases = [(name, json.loads(remote.body_of(build))) for name, build in OUT_OF_BOUNDS]
        finally:
            remote.close()
        for name, body in cases:
            with self.subTest(name):
                self.session.fresh_page()
                with self.assertRaises(WebDriverException) as refused:
                    self.session.perform(body)
                self.assertIn("move target out of bounds", refused.exception.msg)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--pen", help="the quillo-pen program to play the bodies with")
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver"))
    ARGS, rest = parser.parse_known_args()
    if webdriver is None:
        print("SKIPPED: no Selenium (Debian package python3-selenium)")
        return SKIPPED
    if not ARGS.pen:
        print("SKIPPED: no quillo-pen given (--pen)")
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    # A class that skips itself counts as one skip and runs none of its tests.
    ran = result.testsRun - sum(isinstance(test, unittest.TestCase) for test, _ in result.skipped)
    if result.skipped and not ran and result.wasSuccessful():
        return SKIPPED
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
