#!/usr/bin/env python3
"""The pen recorder page in a real browser, and its recording replayed.

Starts Debian's Chromium headless, opens web/pen-recorder.html from disk and
drives it with pen input and a two-finger pinch through the DevTools
protocol: the downloaded recording must hold every dispatched sample and touch
point with its values, and a screenshot must show the strokes; with pen or
touch unticked, the recording holds only the other. Then quillo-pen replays
the recordings on the simulated desktop, whose trace must show the same
samples as pen frames and the fingers as touch frames, on schedule.
Ends with status 77 (skipped) where there is no Chromium or no WebSocket
client to drive it.

  pen_recorder_test.py --page web/pen-recorder.html --pen build/default/bin/quillo-pen
"""

import argparse
import base64
import itertools
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

SKIPPED = 77

try:
    import websocket
except ImportError:
    websocket = None

ARGS = None


class DevTools:
    """One WebSocket to the browser; pages are reached through flat sessions."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.pending_events = []

    def close(self):
        self.socket.close()

    def post(self, method, session=None, **params):
        """Sends a command without waiting for its answer; returns its id."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        return self.next_id

    def answer(self, command_id):
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == command_id:
                if "error" in message:
                    raise RuntimeError(f"DevTools: {message['error']}")
                return message["result"]
            if "method" in message:
                self.pending_events.append(message)

    def call(self, method, session=None, **params):
        return self.answer(self.post(method, session, **params))

    def wait_for_event(self, method, accept=lambda params: True, timeout_s=20):
        deadline = time.monotonic() + timeout_s
        while True:
            for event in self.pending_events:
                if event["method"] == method and accept(event["params"]):
                    self.pending_events.remove(event)
                    return event["params"]
            if time.monotonic() > deadline:
                raise TimeoutError(f"no {method} within {timeout_s} s")
            message = json.loads(self.socket.recv())
            if "method" in message:
                self.pending_events.append(message)


class Browser:
    """Headless Chromium with a fresh profile, showing one page."""

    def __init__(self, chromium, url):
        self.profile = tempfile.mkdtemp(prefix="quillo-chromium-")
        command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={self.profile}",
                   "--remote-debugging-port=0", "--window-size=1000,700"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to sandbox as root
        # Chromium's messages go to a file: a pipe nobody reads would fill and stall it.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        self.devtools = DevTools(self.wait_for_devtools_url())
        page = next(t for t in self.devtools.call("Target.getTargets")["targetInfos"]
                    if t["type"] == "page")
        self.target = page["targetId"]
        self.session = self.devtools.call("Target.attachToTarget", targetId=self.target,
                                          flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.devtools.pending_events.clear()
        self.call("Page.navigate", url=url)
        self.devtools.wait_for_event("Page.loadEventFired")

    def wait_for_devtools_url(self):
        # Chromium writes the port it chose and the browser's path into the profile.
        port_file = pathlib.Path(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.log.seek(0)
                raise RuntimeError("Chromium ended at start-up: "
                                   + self.log.read().decode(errors="replace"))
            lines = port_file.read_text().split("\n") if port_file.exists() else []
            if len(lines) >= 2 and lines[1]:
                return f"ws://127.0.0.1:{lines[0]}{lines[1]}"
            time.sleep(0.05)
        raise TimeoutError("Chromium opened no DevTools port within 30 s")

    def close(self):
        self.devtools.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, **params):
        return self.devtools.call(method, self.session, **params)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"page: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_until(self, expression, timeout_s=20):
        deadline = time.monotonic() + timeout_s
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise TimeoutError(f"page: {expression} stays false")
            time.sleep(0.02)

    def drag_mouse(self, points):
        """A pressed mouse along the points."""
        kinds = ["mousePressed"] + ["mouseMoved"] * (len(points) - 1) + ["mouseReleased"]
        for i, kind in enumerate(kinds):
            point = points[min(i, len(points) - 1)]
            self.call("Input.dispatchMouseEvent", type=kind, x=point["x"], y=point["y"],
                      button="left", buttons=0 if kind == "mouseReleased" else 1, clickCount=1)

    def click(self, selector):
        """A mouse click in the middle of the element, as a user's."""
        box = self.evaluate(f"document.querySelector('{selector}').getBoundingClientRect()"
                            ".toJSON()")
        x, y = box["x"] + box["width"] / 2, box["y"] + box["height"] / 2
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      buttons=1 if kind == "mousePressed" else 0, clickCount=1)


def read_png(data):
    """Decodes an 8-bit RGB or RGBA PNG into (width, height, rows of RGB triples)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    offset, compressed = 8, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        offset += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            compressed += body
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                distances = (abs(guess - left), abs(guess - up), abs(guess - up_left))
                nearest = (left, up, up_left)[distances.index(min(distances))]
                line[i] = (line[i] + nearest) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


# ---- the pen input the tests dispatch -------------------------------------

# Where each stroke lies, in the page's CSS pixels; the toolbar is above y 44.
TIP_STROKE_Y = 200
BARREL_STROKE_Y = 320
ERASER_STROKE_Y = 420
CLEARED_STROKE_Y = 150
UNRECORDED_STROKE_Y = 480
PINCH_Y = 270
OFF_PAD = (500, 20)


def line_stroke(x, y):
    return [{"x": x + 10 * i, "y": y, "pressure": 0.8, "buttons": 1} for i in range(11)]


def tip_stroke():
    """A pressed stroke left to right whose pressure, tilt and twist all change."""
    samples = []
    for i in range(25):
        samples.append({"x": 100 + 12 * i, "y": TIP_STROKE_Y + (i % 3),
                        "pressure": round(0.1 + 0.035 * i, 3), "tiltX": -30 + 2 * i,
                        "tiltY": 20 - i, "twist": (15 * i) % 360, "buttons": 1})
    return samples


def barrel_stroke():
    """The barrel held as the pen touches, as a pen delivers it: a press of the
    right button, buttons 2, with a force."""
    return [{"x": 150 + 20 * i, "y": BARREL_STROKE_Y, "pressure": 0.5, "tiltX": 10,
             "tiltY": 5, "twist": 90, "buttons": 2} for i in range(10)]


def eraser_stroke():
    return [{"x": 150 + 20 * i, "y": ERASER_STROKE_Y, "pressure": 0.7, "tiltX": -5,
             "tiltY": 40, "twist": 180, "buttons": 32} for i in range(10)]


def pinch():
    """Two fingers moving apart, the second also downwards, each with its own
    contact size and a force of its own: the protocol's touch points, step by
    step. Chromium leaves the rotation angle out of the PointerEvent."""
    steps = []
    for i in range(12):
        steps.append([
            {"id": 1, "x": 680 - 12 * i, "y": PINCH_Y, "radiusX": 6, "radiusY": 4,
             "force": round(0.3 + 0.03 * i, 3), "rotationAngle": 20},
            {"id": 2, "x": 720 + 12 * i, "y": PINCH_Y + 2 * i, "radiusX": 9, "radiusY": 5,
             "force": 0.6, "rotationAngle": 45}])
    return steps


class PenDriver:
    """Sends pen samples through the DevTools protocol's pen input.

    Each sample's time is set explicitly, 8 ms apart, and a stroke's moves go
    out without waiting for each answer, so the browser coalesces them the way
    it does a fast real stroke.
    """

    STEP_S = 0.008

    def __init__(self, browser):
        self.browser = browser
        self.clock = time.time()

    def tick(self):
        self.clock += self.STEP_S
        return self.clock

    def send(self, kind, sample, buttons, button="none", wait=True):
        params = {"type": kind, "x": sample["x"], "y": sample["y"], "pointerType": "pen",
                  "button": button, "buttons": buttons, "timestamp": self.tick(),
                  "force": sample.get("pressure", 0), "tiltX": sample.get("tiltX", 0),
                  "tiltY": sample.get("tiltY", 0), "twist": sample.get("twist", 0)}
        if kind != "mouseMoved":
            params["clickCount"] = 1
        command = self.browser.devtools.post("Input.dispatchMouseEvent", self.browser.session,
                                             **params)
        if wait:
            self.browser.devtools.answer(command)
        return command

    def hover_to(self, point):
        self.send("mouseMoved", {"x": point[0], "y": point[1]}, 0)

    def stroke(self, samples):
        """Down on the first sample, a burst of moves, up on the last sample;
        with the barrel held, the pen's button is the right one."""
        first, rest = samples[0], samples[1:]
        button = "right" if first["buttons"] & 2 else "left"
        self.hover_to((first["x"], first["y"]))
        self.send("mousePressed", first, first["buttons"], button=button)
        commands = [self.send("mouseMoved", s, s["buttons"], wait=False) for s in rest]
        for command in commands:
            self.browser.devtools.answer(command)
        self.send("mouseReleased", dict(rest[-1], pressure=0), 0, button=button)

    def dom_stroke(self, samples):
        """A stroke as pen PointerEvents made in the page itself, from hover to leave.

        For what the protocol's pen cannot carry (the eraser bit): the page's
        handlers see these as any other pen events, but their times are the
        page's own clock at dispatch. Returns those times.
        """
        origin = self.browser.evaluate("[screenX + outerWidth - innerWidth, "
                                       "screenY + outerHeight - innerHeight]")
        first, last = samples[0], samples[-1]
        hover = dict(first, pressure=0, buttons=0)
        events = ([("pointerover", hover), ("pointerenter", hover), ("pointermove", hover),
                   ("pointerdown", first)] + [("pointermove", s) for s in samples[1:]]
                  + [(kind, dict(last, pressure=0, buttons=0))
                     for kind in ("pointerup", "pointerout", "pointerleave")])
        times = []
        for kind, sample in events:
            init = {"bubbles": kind not in ("pointerenter", "pointerleave"), "pointerId": 7,
                    "pointerType": "pen", "isPrimary": True,
                    "clientX": sample["x"], "clientY": sample["y"],
                    "screenX": sample["x"] + origin[0], "screenY": sample["y"] + origin[1],
                    "pressure": sample["pressure"], "tiltX": sample["tiltX"],
                    "tiltY": sample["tiltY"], "twist": sample["twist"],
                    "buttons": sample["buttons"]}
            times.append(self.browser.evaluate(
                f"(() => {{ const event = new PointerEvent('{kind}', {json.dumps(init)}); "
                "document.getElementById('pad').dispatchEvent(event); "
                "return event.timeStamp; })()"))
            time.sleep(self.STEP_S)
        return times


class TouchDriver:
    """Sends fingers through the DevTools protocol's touch input, on the pen's
    clock; a gesture's moves go out without waiting, as a pen stroke's do."""

    def __init__(self, browser, pen):
        self.browser = browser
        self.pen = pen

    def send(self, kind, points):
        return self.browser.devtools.post("Input.dispatchTouchEvent", self.browser.session,
                                          type=kind, touchPoints=points, timestamp=self.pen.tick())

    def gesture(self, steps):
        """Every finger down at the first step, moved through the others, all
        lifted after the last."""
        self.browser.devtools.answer(self.send("touchStart", steps[0]))
        commands = [self.send("touchMove", points) for points in steps[1:]]
        for command in commands:
            self.browser.devtools.answer(command)
        self.browser.devtools.answer(self.send("touchEnd", []))


# ---- the recorded session ---------------------------------------------

class RecordedSession:
    """One browser session on the page: strokes with the three pen ends and a
    pinch, recorded, drawn, photographed and downloaded; then a pen stroke and
    a pinch recorded with only the pen, and with only touch, ticked."""

    def __init__(self):
        self.downloads = tempfile.mkdtemp(prefix="quillo-downloads-")
        try:
            browser = Browser(ARGS.chromium, pathlib.Path(ARGS.page).resolve().as_uri())
            try:
                self.record(browser)
                self.screenshot = read_png(base64.b64decode(
                    browser.call("Page.captureScreenshot", format="png")["data"]))
                self.recording_path = self.download(browser, "both")
                self.only = {kind: self.record_only(browser, kind) for kind in ("pen", "touch")}
            finally:
                browser.close()
        except BaseException:
            self.close()
            raise
        self.recording = read_recording(self.recording_path)

    def close(self):
        shutil.rmtree(self.downloads, ignore_errors=True)

    def record(self, browser):
        window = browser.devtools.call("Browser.getWindowForTarget", targetId=browser.target)
        browser.devtools.call("Browser.setWindowBounds", windowId=window["windowId"],
                              bounds={"left": 300, "top": 200})
        browser.wait_until("screenX === 300 && screenY === 200")
        # The screen position of the page's top left corner: what lies above
        # and left of the page belongs to the window.
        self.page_origin = browser.evaluate("[screenX + outerWidth - innerWidth, "
                                            "screenY + outerHeight - innerHeight]")
        pen = PenDriver(browser)

        browser.click("#record")
        pen.stroke(line_stroke(600, CLEARED_STROKE_Y))
        pen.hover_to(OFF_PAD)
        browser.click("#clear")
        browser.click("#record")
        pen.stroke(line_stroke(600, UNRECORDED_STROKE_Y))
        pen.hover_to(OFF_PAD)

        browser.click("#record")
        self.tip, self.barrel, self.eraser = tip_stroke(), barrel_stroke(), eraser_stroke()
        pen.stroke(self.tip)
        pen.stroke(self.barrel)
        self.pinch = pinch()
        TouchDriver(browser, pen).gesture(self.pinch)
        browser.drag_mouse(line_stroke(450, UNRECORDED_STROKE_Y))
        # The pen leaves at a time a little ahead of the page's clock (once that
        # clock has passed the samples above), so the eraser's first event
        # below comes with an older time.
        while time.time() < pen.clock:
            time.sleep(0.01)
        pen.clock = time.time() + 0.05
        pen.hover_to(OFF_PAD)
        # The protocol's pen has no eraser: the page gets that stroke as
        # PointerEvents of its own, with times from its own clock.
        self.eraser_times = pen.dom_stroke(self.eraser)
        browser.click("#record")
        self.status = browser.evaluate("document.getElementById('status').textContent")

    def record_only(self, browser, kind):
        """A pen stroke and a pinch recorded with only `kind` ticked; returns
        the status and the downloaded recording's path."""
        other = "#record-touch" if kind == "pen" else "#record-pen"
        browser.click("#clear")
        browser.click(other)
        pen = PenDriver(browser)
        browser.click("#record")
        pen.stroke(line_stroke(600, CLEARED_STROKE_Y))
        pen.hover_to(OFF_PAD)
        TouchDriver(browser, pen).gesture(pinch())
        browser.click("#record")
        status = browser.evaluate("document.getElementById('status').textContent")
        path = self.download(browser, kind)
        browser.click(other)
        return status, path

    def download(self, browser, name):
        """Saves the recording through the page's Download button, into a
        folder of its own."""
        folder = pathlib.Path(self.downloads, name)
        folder.mkdir()
        browser.devtools.call("Browser.setDownloadBehavior", behavior="allow",
                              downloadPath=str(folder), eventsEnabled=True)
        browser.click("#download")
        begun = browser.devtools.wait_for_event("Browser.downloadWillBegin")
        done = browser.devtools.wait_for_event(
            "Browser.downloadProgress",
            lambda p: p["guid"] == begun["guid"] and p["state"] in ("completed", "canceled"))
        if done["state"] != "completed":
            raise RuntimeError("the download was cancelled")
        return pathlib.Path(folder, begun["suggestedFilename"])

    def pen_lines(self):
        return [line for line in self.recording if line["pointerType"] == "pen"]

    def fingers(self):
        """The recording's touch lines, finger by finger in the order they came down."""
        fingers = {}
        for line in self.recording:
            if line["pointerType"] == "touch":
                fingers.setdefault(line["pointerId"], []).append(line)
        return list(fingers.values())

    def contact_samples(self):
        """The recording's samples from each pen-down to its pen-up, stroke by stroke."""
        strokes, current = [], None
        for line in self.pen_lines():
            if line["type"] == "pointerdown":
                current = []
            if current is not None and line["type"] in ("pointerdown", "pointermove"):
                current.append(line)
            if line["type"] == "pointerup" and current is not None:
                strokes.append(current)
                current = None
        return strokes


def read_recording(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


SESSION = None


def setUpModule():
    global SESSION
    SESSION = RecordedSession()


def tearDownModule():
    if SESSION:
        SESSION.close()


# ---- the tests ----------------------------------------------------------

FIELDS = {"type", "pointerId", "pointerType", "timeStamp", "screenX", "screenY", "pressure",
          "width", "height", "twist", "tiltX", "tiltY", "buttons"}


def status_of(**events):
    """The page's status after a recording of these kinds ticked."""
    counts = ", ".join(f"{count} {kind}" for kind, count in events.items())
    return f"not recording: {counts} events"


class Recording(unittest.TestCase):
    """The downloaded recording against the dispatched pen input."""

    def test_holds_pen_and_touch_events_in_order(self):
        recording, pen = SESSION.recording, SESSION.pen_lines()
        touch = len(recording) - len(pen)
        self.assertEqual(SESSION.status, status_of(pen=len(pen), touch=touch))
        allowed = {"pointerover", "pointerenter", "pointerdown", "pointermove", "pointerup",
                   "pointerout", "pointerleave", "pointercancel"}
        for line in recording:
            self.assertEqual(set(line), FIELDS, line)
            self.assertIn(line["type"], allowed, line)
            self.assertIn(line["pointerType"], ("pen", "touch"), "the mouse is never recorded")
        times = [line["timeStamp"] for line in recording]
        self.assertEqual(times, sorted(times), "time never goes back")
        types = [line["type"] for line in pen]
        self.assertEqual(types[:2], ["pointerover", "pointerenter"])
        self.assertEqual(types[-3:], ["pointerup", "pointerout", "pointerleave"])

    def test_writes_an_older_time_as_the_time_before(self):
        recording = SESSION.recording
        eraser_over = len(recording) - len(SESSION.eraser_times)
        left, eraser = recording[eraser_over - 1], recording[eraser_over:]
        self.assertEqual((left["type"], eraser[0]["type"]), ("pointerleave", "pointerover"))
        self.assertLess(SESSION.eraser_times[0], left["timeStamp"])
        self.assertEqual(eraser[0]["timeStamp"], left["timeStamp"])
        self.assertEqual(eraser[-1]["timeStamp"], SESSION.eraser_times[-1])

    def test_holds_every_dispatched_sample(self):
        strokes = SESSION.contact_samples()
        self.assertEqual(len(strokes), 3, "the pen's tip, barrel and eraser strokes")
        origin = SESSION.page_origin
        for name, dispatched, recorded in (("tip", SESSION.tip, strokes[0]),
                                           ("barrel", SESSION.barrel, strokes[1]),
                                           ("eraser", SESSION.eraser, strokes[2])):
            with self.subTest(stroke=name):
                self.assertEqual(len(recorded), len(dispatched))
                for sent, line in zip(dispatched, recorded):
                    self.assertEqual((line["screenX"], line["screenY"]),
                                     (sent["x"] + origin[0], sent["y"] + origin[1]))
                    self.assertAlmostEqual(line["pressure"], sent["pressure"], places=5)
                    self.assertEqual((line["tiltX"], line["tiltY"], line["twist"]),
                                     (sent["tiltX"], sent["tiltY"], sent["twist"]))
                    self.assertEqual(line["buttons"], sent["buttons"])

    def test_keeps_the_dispatched_times(self):
        # The protocol's samples carry their own times, 8 ms apart; the browser
        # keeps them to a tenth of a millisecond.
        for recorded in SESSION.contact_samples()[:2]:
            steps = [b["timeStamp"] - a["timeStamp"] for a, b in zip(recorded, recorded[1:])]
            for step in steps:
                self.assertAlmostEqual(step, PenDriver.STEP_S * 1000, delta=0.2)


def in_contact(finger):
    return [line for line in finger if line["type"] in ("pointerdown", "pointermove")]


class TouchRecording(unittest.TestCase):
    """The recording's touch lines against the dispatched pinch."""

    def test_holds_each_finger_from_down_to_up(self):
        fingers = SESSION.fingers()
        self.assertEqual(len(fingers), 2)
        ids = {finger[0]["pointerId"] for finger in fingers}
        self.assertEqual(len(ids), 2, "a pointerId for each finger")
        self.assertFalse(ids & {line["pointerId"] for line in SESSION.pen_lines()})
        moves = len(SESSION.pinch) - 1
        for finger in fingers:
            self.assertEqual([line["type"] for line in finger],
                             ["pointerover", "pointerenter", "pointerdown"]
                             + ["pointermove"] * moves + ["pointerup", "pointerout", "pointerleave"])

    def test_holds_every_dispatched_touch_point(self):
        origin = SESSION.page_origin
        for k, finger in enumerate(SESSION.fingers()):
            dispatched = [points[k] for points in SESSION.pinch]
            recorded = in_contact(finger)
            self.assertEqual(len(recorded), len(dispatched))
            for i, (sent, line) in enumerate(zip(dispatched, recorded)):
                with self.subTest(finger=k, step=i):
                    self.assertEqual((line["screenX"], line["screenY"]),
                                     (sent["x"] + origin[0], sent["y"] + origin[1]))
                    self.assertAlmostEqual(line["pressure"], sent["force"], places=5)
                    self.assertEqual((line["width"], line["height"]),
                                     (2 * sent["radiusX"], 2 * sent["radiusY"]))
                    self.assertEqual((line["tiltX"], line["tiltY"], line["buttons"]), (0, 0, 1))
                    self.assertIn(line["twist"], range(360))
            up = finger[-3]
            self.assertEqual((up["screenX"], up["screenY"], up["pressure"], up["buttons"]),
                             (recorded[-1]["screenX"], recorded[-1]["screenY"], 0, 0))

    def test_keeps_each_fingers_times(self):
        # Chromium hands over each finger's coalesced moves one finger after
        # the other; the page puts them back in time order, not at the time
        # of the line before.
        fingers = [in_contact(finger) for finger in SESSION.fingers()]
        for recorded in fingers:
            steps = [b["timeStamp"] - a["timeStamp"] for a, b in zip(recorded, recorded[1:])]
            for step in steps:
                self.assertAlmostEqual(step, PenDriver.STEP_S * 1000, delta=0.2)
        for first, second in zip(*fingers):
            self.assertEqual(first["timeStamp"], second["timeStamp"], "one touch event each step")


class ChosenKinds(unittest.TestCase):
    """A pen stroke and a pinch recorded with one of pen and touch unticked."""

    def test_records_only_the_ticked_kind(self):
        for kind, downs in (("pen", 1), ("touch", 2)):
            with self.subTest(kind=kind):
                status, path = SESSION.only[kind]
                recording = read_recording(path)
                self.assertEqual({line["pointerType"] for line in recording}, {kind})
                self.assertEqual(sum(line["type"] == "pointerdown" for line in recording), downs)
                self.assertEqual(status, status_of(**{kind: len(recording)}))


# The page's colours of the pen's ends.
TIP_COLOUR = (0x1E, 0x3A, 0x8A)
BARREL_COLOUR = (0xE0, 0x70, 0x00)
ERASER_COLOUR = (0xD0, 0x30, 0x9A)


class Drawing(unittest.TestCase):
    """The screenshot taken after the strokes."""

    @staticmethod
    def pixel(x, y):
        width, _, rows = SESSION.screenshot
        scale = width / 1000
        return rows[round(y * scale)][round(x * scale)]

    def stroke_height(self, x, y, colour, tolerance=40):
        """How many pixels of the column at x around y hold the stroke's colour."""
        return sum(1 for dy in range(-20, 21)
                   if all(abs(a - b) <= tolerance for a, b in zip(self.pixel(x, y + dy), colour)))

    def test_strokes_are_drawn_in_their_colours(self):
        for name, x, y, colour in (("tip", 250, TIP_STROKE_Y + 1, TIP_COLOUR),
                                   ("barrel", 250, BARREL_STROKE_Y, BARREL_COLOUR),
                                   ("eraser", 260, ERASER_STROKE_Y, ERASER_COLOUR)):
            with self.subTest(stroke=name):
                self.assertGreater(self.stroke_height(x, y, colour), 0, self.pixel(x, y))
        with self.subTest("the stroke before the clear is gone"):
            self.assertEqual(self.pixel(650, CLEARED_STROKE_Y), (255, 255, 255))
        with self.subTest("a stroke while not recording is drawn"):
            self.assertGreater(self.stroke_height(650, UNRECORDED_STROKE_Y, TIP_COLOUR), 0)
        with self.subTest("both fingers of the pinch are drawn"):
            self.assertGreater(self.stroke_height(600, PINCH_Y, TIP_COLOUR), 0)
            self.assertGreater(self.stroke_height(840, PINCH_Y + 20, TIP_COLOUR), 0)

    def test_tip_stroke_widens_with_pressure(self):
        light = self.stroke_height(112, TIP_STROKE_Y + 1, TIP_COLOUR)  # pressure 0.135
        firm = self.stroke_height(376, TIP_STROKE_Y + 1, TIP_COLOUR)  # pressure 0.905
        self.assertGreaterEqual(light, 2)
        self.assertGreater(firm, light + 6)


# The pen frame's flags, as the simulated desktop's trace shows them.
IN_RANGE, IN_CONTACT, FIRST_BUTTON, SECOND_BUTTON = 0x2, 0x4, 0x10, 0x20
DOWN, UPDATE, UP = 0x10000, 0x20000, 0x40000
PEN_BARREL, PEN_ERASER = 0x1, 0x4


def play(recording_path):
    """quillo-pen plays the recording on the simulated desktop; returns the
    finished run and the trace's injections."""
    work = tempfile.mkdtemp(prefix="quillo-replay-")
    try:
        trace = pathlib.Path(work, "trace.jsonl")
        # The simulated desktop with nothing of the caller's settings, and one
        # screen at the desktop's origin: its pixels are the frames' pixels.
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("QUILLO_")}
        environment.update(QUILLO_SIM_DISPLAYS="1920x1080@0,0", QUILLO_SIM_TRACE=str(trace))
        played = subprocess.run([ARGS.pen, "play", str(recording_path)], env=environment,
                                capture_output=True, text=True, timeout=60)
        lines = trace.read_text().splitlines() if trace.exists() else []
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return played, [line for line in map(json.loads, lines)
                    if line["call"] == "InjectSyntheticPointerInput"]


class Replay(unittest.TestCase):
    """quillo-pen plays the downloaded recording on the simulated desktop."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.pen:
            raise unittest.SkipTest("no quillo-pen given (--pen)")
        cls.played, injections = play(SESSION.recording_path)
        # A pen's injection has one "frame", a touch device's "frames".
        cls.frames = [line for line in injections if "frame" in line]
        cls.touch = [line for line in injections if "frames" in line]
        cls.contact = [line for line in cls.frames
                       if line["frame"]["pointerFlags"] & IN_CONTACT]

    def test_plays_the_whole_recording(self):
        self.assertEqual(self.played.returncode, 0, self.played.stderr)
        self.assertFalse(self.frames[-1]["frame"]["pointerFlags"] & IN_RANGE,
                         "the pen ends out of range")

    def test_frames_in_contact_are_the_dispatched_samples(self):
        origin = SESSION.page_origin
        expected = []
        for stroke in (SESSION.tip, SESSION.barrel, SESSION.eraser):
            for i, sample in enumerate(stroke):
                barrel, eraser = bool(sample["buttons"] & 2), bool(sample["buttons"] & 32)
                expected.append({
                    "at": [sample["x"] + origin[0], sample["y"] + origin[1]],
                    "pressure": max(1, round(sample["pressure"] * 1024)),
                    "tilt": [sample["tiltX"], sample["tiltY"]], "rotation": sample["twist"],
                    "buttons": SECOND_BUTTON if barrel else FIRST_BUTTON,
                    "event": UPDATE if i else DOWN,
                    "penFlags": (PEN_BARREL if barrel else 0) | (PEN_ERASER if eraser else 0)})
        found = [{"at": f["ptPixelLocation"], "pressure": f["pressure"],
                  "tilt": [f["tiltX"], f["tiltY"]], "rotation": f["rotation"],
                  "buttons": f["pointerFlags"] & (FIRST_BUTTON | SECOND_BUTTON),
                  "event": f["pointerFlags"] & (DOWN | UPDATE | UP),
                  # Which frames also carry the eraser's INVERTED flag is the
                  # library's own frame rule.
                  "penFlags": f["penFlags"] & (PEN_BARREL | PEN_ERASER)}
                 for f in (line["frame"] for line in self.contact)]
        self.assertEqual(len(found), len(expected))
        for i, (frame, sample) in enumerate(zip(found, expected)):
            self.assertEqual(frame, sample, f"frame {i} in contact")

    def test_each_stroke_is_lifted(self):
        ups = [line["frame"] for line in self.frames if line["frame"]["pointerFlags"] & UP]
        self.assertEqual(len(ups), 3)
        for frame in ups:
            self.assertFalse(frame["pointerFlags"] & IN_CONTACT)

    def test_frames_keep_the_recorded_times(self):
        # Each frame in contact goes out in order and none before its
        # recorded time after the first. How late a loaded machine sends
        # them is the benchmark's figure, not a test's; the schedule itself
        # is the player's, shown on a clock of its own.
        recorded = [line["timeStamp"] for stroke in SESSION.contact_samples() for line in stroke]
        sent = [line["t_ns"] for line in self.contact]
        self.assertEqual(len(sent), len(recorded))
        self.assertEqual(sent, sorted(sent))
        for k in range(len(sent)):
            schedule_ns = (recorded[k] - recorded[0]) * 1e6
            lateness_ms = (sent[k] - sent[0] - schedule_ns) / 1e6
            self.assertGreater(lateness_ms, -10, f"frame {k} early")

    def test_touch_frames_hold_every_finger_down_where_it_is(self):
        # Each frame holds every finger down, each at its own finger's
        # position: the fingers move together, step by step.
        wanted = [frame for _, frame in expected_touch_frames(SESSION.recording)]
        self.assertEqual(len(wanted), len(SESSION.pinch) + 1, "one frame a step, one to lift")
        sent = [contacts_of(line) for line in self.touch]
        self.assertEqual(len(sent), len(wanted))
        finger_of = {}
        for k, (contacts, expected) in enumerate(zip(sent, wanted)):
            for contact, state in contacts.items():
                if state[1] == "down":
                    finger_of[contact] = next(
                        (f for f, w in expected.items() if w == state), f"contact {contact}")
            found = {finger_of.get(contact, f"contact {contact}"): state
                     for contact, state in contacts.items()}
            self.assertEqual(found, expected, f"touch frame {k}")

    def test_each_finger_is_lifted_where_it_last_was(self):
        last, ups = {}, 0
        for line in self.touch:
            for record in line["frames"]:
                at = record["ptPixelLocation"]
                if record["pointerFlags"] & UP:
                    ups += 1
                    self.assertEqual(record["pointerFlags"], UP, "a touch ends")
                    self.assertEqual(at, last.pop(record["pointerId"]))
                else:
                    last[record["pointerId"]] = at
        self.assertEqual((ups, last), (2, {}))

    def test_touch_frames_carry_each_fingers_size_and_pressure(self):
        recorded = [in_contact(finger) for finger in SESSION.fingers()]
        records = [record for line in self.touch for record in line["frames"]
                   if record["pointerFlags"] & IN_CONTACT]
        self.assertEqual(len(records), 2 * len(SESSION.pinch), "both fingers at every step")
        for record in records:
            # The finger's line at this position.
            sample = next(s for finger in recorded for s in finger
                          if [s["screenX"], s["screenY"]] == record["ptPixelLocation"])
            left, top, right, bottom = record["rcContact"]
            self.assertEqual((right - left, bottom - top),
                             (sample["width"], sample["height"]), record)
            self.assertEqual(record["pressure"], max(1, round(sample["pressure"] * 1024)))
            self.assertEqual(record["orientation"], sample["twist"] % 360)

    def test_pen_and_touch_keep_the_recorded_times(self):
        # The pinch's frames go out on the pen's schedule: in order, none
        # before its recorded time after the pen's first contact.
        pen_recorded = SESSION.contact_samples()[0][0]["timeStamp"]
        pen_sent = self.contact[0]["t_ns"]
        recorded = [time_ms for time_ms, _ in expected_touch_frames(SESSION.recording)]
        self.assertEqual(len(self.touch), len(recorded))
        sent = [line["t_ns"] for line in self.touch]
        self.assertEqual(sent, sorted(sent))
        for k, (line, time_ms) in enumerate(zip(self.touch, recorded)):
            lateness_ms = (line["t_ns"] - pen_sent - (time_ms - pen_recorded) * 1e6) / 1e6
            self.assertGreater(lateness_ms, -10, f"touch frame {k} early")


# The touch records' pointer flags: down, a contact's update, the end.
TOUCH_DOWN = 0x10006
TOUCH_UPDATE = 0x20006
STATE_NAMES = {TOUCH_DOWN: "down", TOUCH_UPDATE: "update", UP: "up"}


def contacts_of(injection):
    """A touch injection as {pointerId: (position, "down", "update" or "up")}."""
    return {r["pointerId"]: ((r["ptPixelLocation"][0], r["ptPixelLocation"][1]),
                             STATE_NAMES.get(r["pointerFlags"], hex(r["pointerFlags"])))
            for r in injection["frames"]}


def expected_touch_frames(recording):
    """The touch frames a replay of the recording sends, with their recorded
    times: one for each time at which a finger goes down, moves or lifts,
    holding every finger down then, by its place in the order the fingers
    came down, at its last position."""
    order, down, at, frames = [], set(), {}, []
    touch = [line for line in recording if line["pointerType"] == "touch"
             and line["type"] in ("pointerdown", "pointermove", "pointerup")]
    for time_ms, lines in itertools.groupby(touch, key=lambda line: line["timeStamp"]):
        frame, lifted = {}, set()
        for line in lines:
            finger = line["pointerId"]
            if line["type"] == "pointerdown":
                order.append(finger)
                down.add(finger)
            at[finger] = (round(line["screenX"]), round(line["screenY"]))
            came_down = frame.get(order.index(finger), (None, ""))[1] == "down"
            state = {"pointerdown": "down", "pointerup": "up"}.get(
                line["type"], "down" if came_down else "update")
            frame[order.index(finger)] = (at[finger], state)
            if line["type"] == "pointerup":
                lifted.add(finger)
        for finger in down:
            frame.setdefault(order.index(finger), (at[finger], "update"))
        down -= lifted
        frames.append((time_ms, frame))
    return frames


class ReplayPenOnly(unittest.TestCase):
    """quillo-pen plays the recording made with touch unticked."""

    def test_plays_the_pen_alone(self):
        if not ARGS.pen:
            self.skipTest("no quillo-pen given (--pen)")
        played, injections = play(SESSION.only["pen"][1])
        self.assertEqual(played.returncode, 0, played.stderr)
        self.assertTrue(injections)
        self.assertTrue(all("frame" in line for line in injections), "no touch frames")
        contact = [line["frame"]["ptPixelLocation"] for line in injections
                   if line["frame"]["pointerFlags"] & IN_CONTACT]
        origin = SESSION.page_origin
        self.assertEqual(contact, [[s["x"] + origin[0], s["y"] + origin[1]]
                                   for s in line_stroke(600, CLEARED_STROKE_Y)])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--pen", help="the quillo-pen program to replay the recording with")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.chromium:
        print("SKIPPED: no Chromium (Debian package chromium) to open the page in")
        return SKIPPED
    if websocket is None:
        print("SKIPPED: no WebSocket client for the DevTools protocol "
              "(Debian package python3-websocket)")
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
