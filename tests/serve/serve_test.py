#!/usr/bin/env python3
"""quillo-pen serve driven by real WebDriver clients and by raw HTTP.

quillo-pen serve runs on the simulated desktop (one 1920x1080 screen), its
trace in a file; every test reads the frames sent from the trace.

  Selenium    Selenium's Python client (webdriver.Remote): a session, a pen
              stroke with pressure and tilt, a barrel stroke, the pen held
              across two performs, a pinch, a palm beside the pen, Release
              Actions, Delete Session
  Refusals    bodies refused with their WebDriver errors, nothing sent
  Safety      foreign Host and Origin, wrong Content-Type, a body over the
              limit, broken and stalled clients: refused, and the server
              goes on serving
  Ending      Ctrl-C (SIGINT) and SIGTERM while the pen is held

  serve_test.py --pen build/default/bin/quillo-pen [--wine WINE] [TESTS...]

With --wine the program is the Windows build, run under Wine, and the trace
is named to it by its Windows path. Ends with status 77 (skipped) when
every test chosen skipped itself (Selenium missing).
"""

import argparse
import http.client
import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.options import ArgOptions
    from selenium.webdriver.remote.command import Command
except ImportError:
    webdriver = None

ARGS = None

# The trace's flags.
NEW, IN_RANGE, IN_CONTACT = 0x1, 0x2, 0x4
DOWN, UPDATE, UP = 0x10000, 0x20000, 0x40000
BARREL = 0x1
PEN, TOUCH = 3, 2


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Server:
    """quillo-pen serve on a free port, its trace in a folder of its own."""

    def __init__(self, *options, keepalive_ms=50):
        self.work = tempfile.TemporaryDirectory()
        self.trace = pathlib.Path(self.work.name, "trace.jsonl")
        env = dict(os.environ, QUILLO_SIM_DISPLAYS="1920x1080@0,0",
                   QUILLO_SIM_TRACE=windows_path(self.trace) if ARGS.wine else str(self.trace))
        command = ([ARGS.wine] if ARGS.wine else []) + [ARGS.pen, "serve", "--port", "0",
                                                         "--keepalive-ms", str(keepalive_ms),
                                                         *options]
        self.err_path = pathlib.Path(self.work.name, "err.txt")
        self.err = open(self.err_path, "wb")
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                        stderr=self.err, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening on http://"):
            self.process.kill()
            raise RuntimeError(f"quillo-pen serve said {line!r}: {self.stderr()}")
        self.port = int(line.rsplit(":", 1)[1])
        self.url = f"http://127.0.0.1:{self.port}"

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        return self.err_path.read_text()

    def request(self, method, path, body=None, headers=None, raw=None):
        """(status, the answer's JSON) of one request on a connection of its own."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        sent = dict(headers or {})
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        if data is not None and "Content-Type" not in sent:
            sent["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=sent)
        answer = connection.getresponse()
        text = answer.read()
        connection.close()
        return answer.status, json.loads(text) if text else None

    def new_session(self):
        status, answer = self.request("POST", "/session", {"capabilities": {}})
        assert status == 200, answer
        return answer["value"]["sessionId"]

    def calls(self):
        if not self.trace.exists():
            return []
        return [json.loads(line) for line in self.trace.read_text().splitlines()
                if line.endswith("}")]

    def pen_frames(self):
        return [c["frame"] for c in self.calls()
                if "frame" in c and c["frame"]["pointerType"] == PEN
                and c["frame"]["pointerFlags"] != NEW]

    def touch_frames(self):
        return [[f for f in c["frames"] if f["pointerType"] == TOUCH] for c in self.calls()
                if c.get("frames")]

    def stop(self, sig=signal.SIGINT):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=60)
        finally:
            self.err.close()
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.err.closed:
            self.err.close()
        self.work.cleanup()


def pen_source(*actions, id="pen"):
    return {"type": "pointer", "id": id, "parameters": {"pointerType": "pen"},
            "actions": list(actions)}


def touch_source(id, *actions):
    return {"type": "pointer", "id": id, "parameters": {"pointerType": "touch"},
            "actions": list(actions)}


def move(x, y, duration=0, **properties):
    return {"type": "pointerMove", "x": x, "y": y, "duration": duration, **properties}


def down(button=0, **properties):
    return {"type": "pointerDown", "button": button, **properties}


def up(button=0):
    return {"type": "pointerUp", "button": button}


def at(frame):
    return tuple(frame["ptPixelLocation"])


class ServerTest(unittest.TestCase):
    server_options = ()

    def setUp(self):
        self.server = Server(*self.server_options)
        self.addCleanup(self.server.close)

    def perform(self, session, *sources):
        return self.server.request("POST", f"/session/{session}/actions",
                                   {"actions": list(sources)})


@unittest.skipIf(webdriver is None, "Selenium's Python client (python3-selenium) is missing")
class Selenium(ServerTest):
    def setUp(self):
        super().setUp()
        options = ArgOptions()
        options.set_capability("platformName", "windows" if ARGS.wine else "linux")
        self.driver = webdriver.Remote(command_executor=self.server.url, options=options)
        self.addCleanup(self.quit)

    def quit(self):
        try:
            self.driver.quit()
        except WebDriverException:
            pass

    def builder(self, pen=None, *fingers):
        """Selenium's builder with the pen as its pointer (or its own mouse,
        which then only pauses), beside its key and wheel devices."""
        builder = ActionBuilder(self.driver, mouse=pen, duration=100)
        builder.devices.extend(fingers)
        return builder

    def pen(self):
        return PointerInput(interaction.POINTER_PEN, "pen")

    def test_a_session_that_a_client_takes_for_w3c(self):
        caps = self.driver.capabilities
        self.assertEqual(caps["browserName"], "quillo")
        self.assertEqual(caps["platformName"], "windows" if ARGS.wine else "linux")
        self.assertNotIn("webSocketUrl", caps)
        status, answer = self.server.request("GET", "/status")
        self.assertEqual((status, answer["value"]["ready"]), (200, False))
        rect = self.driver.get_window_rect()
        self.assertEqual(rect, {"x": 0, "y": 0, "width": 1920, "height": 1080})

    def test_a_pen_stroke_with_pressure_and_tilt(self):
        pen = self.pen()
        builder = self.builder(pen)
        builder.pointer_action.move_to_location(100, 100)
        builder.pointer_action.pointer_down(pressure=0.8, tilt_x=20, tilt_y=-10, twist=30)
        builder.pointer_action.move_to_location(200, 100, pressure=0.6, tilt_x=20, tilt_y=-10)
        builder.pointer_action.pointer_up()
        builder.perform()
        frames = self.server.pen_frames()
        touching = [f for f in frames if f["pointerFlags"] & IN_CONTACT]
        self.assertEqual(at(touching[0]), (100, 100))
        self.assertEqual((touching[0]["pressure"], touching[0]["tiltX"], touching[0]["tiltY"],
                          touching[0]["rotation"]), (819, 20, -10, 30))
        self.assertEqual(at(touching[-1]), (200, 100))
        self.assertEqual((touching[-1]["pressure"], touching[-1]["tiltX"]), (614, 20))
        self.assertGreater(len(touching), 10, "a timed move is cut into samples")
        lift = frames[frames.index(touching[-1]) + 1]
        self.assertTrue(lift["pointerFlags"] & UP and not lift["pointerFlags"] & IN_CONTACT)

    def test_a_barrel_stroke(self):
        builder = self.builder(self.pen())
        builder.pointer_action.move_to_location(50, 50)
        builder.pointer_action.pointer_down(button=2)
        builder.pointer_action.move_to_location(80, 50)
        builder.pointer_action.pointer_up(button=2)
        builder.perform()
        touching = [f for f in self.server.pen_frames() if f["pointerFlags"] & IN_CONTACT]
        self.assertTrue(touching and all(f["penFlags"] & BARREL for f in touching))
        self.assertEqual(at(touching[-1]), (80, 50))

    def test_the_pen_stays_pressed_across_two_performs(self):
        first = self.builder(self.pen())
        first.pointer_action.move_to_location(300, 300)
        first.pointer_action.pointer_down(pressure=0.5)
        first.perform()
        time.sleep(0.3)
        between = len(self.server.pen_frames())
        second = self.builder(self.pen())
        second.pointer_action.move_by(100, 0, pressure=0.5)  # origin "pointer": from 300,300
        second.pointer_action.pointer_up()
        second.perform()
        frames = self.server.pen_frames()
        pressed = frames[:between]
        self.assertTrue(pressed[-1]["pointerFlags"] & IN_CONTACT)
        # Kept alive while held between the calls.
        self.assertGreaterEqual(sum(1 for f in pressed if at(f) == (300, 300)
                                    and f["pointerFlags"] & IN_CONTACT), 4)
        after = frames[between:]
        self.assertTrue(all(f["pointerFlags"] & IN_CONTACT for f in after[:-1]))
        self.assertEqual(at(after[-2]), (400, 300))
        self.assertTrue(after[-1]["pointerFlags"] & UP)

    def fingers(self, count):
        return [PointerInput(interaction.POINTER_TOUCH, f"finger{i}") for i in range(count)]

    def test_a_two_finger_pinch(self):
        one, two = self.fingers(2)
        builder = self.builder(None, one, two)
        for finger, x in ((one, 900), (two, 1000)):
            finger.create_pointer_move(x=x, y=500, duration=0)
        for finger in (one, two):
            finger.create_pointer_down(button=0)
        for finger, x in ((one, 700), (two, 1200)):
            finger.create_pointer_move(x=x, y=500, duration=200)
        for finger in (one, two):
            finger.create_pointer_up(button=0)
        builder.perform()
        frames = self.server.touch_frames()
        both = [f for f in frames if len(f) == 2]
        self.assertGreater(len(both), 10)
        self.assertEqual([at(c) for c in both[0]], [(900, 500), (1000, 500)])
        self.assertEqual([at(c) for c in both[-1]], [(700, 500), (1200, 500)])
        spans = [at(f[1])[0] - at(f[0])[0] for f in both]
        self.assertEqual(spans, sorted(spans), "the fingers only move apart")
        self.assertTrue(all(c["pointerFlags"] & UP for c in both[-1]))

    def test_a_palm_beside_the_pen(self):
        pen = self.pen()
        palm, = self.fingers(1)
        builder = self.builder(pen, palm)
        palm.create_pointer_move(x=1500, y=800, duration=0)
        palm.create_pointer_down(button=0, width=60, height=80)
        pen.create_pointer_move(x=400, y=400, duration=0)
        pen.create_pointer_down(button=0)
        pen.create_pointer_move(x=600, y=400, duration=200)
        pen.create_pointer_up(button=0)
        builder.perform()
        touching = [f for f in self.server.pen_frames() if f["pointerFlags"] & IN_CONTACT]
        self.assertEqual((at(touching[0]), at(touching[-1])), ((400, 400), (600, 400)))
        palm_frames = self.server.touch_frames()
        self.assertTrue(palm_frames and all(at(f[0]) == (1500, 800) for f in palm_frames))
        # The palm is still down after the perform, for a later release.
        self.assertTrue(palm_frames[-1][0]["pointerFlags"] & IN_CONTACT)

    def test_release_actions_lifts_what_is_held(self):
        pen = self.pen()
        palm, = self.fingers(1)
        builder = self.builder(pen, palm)
        pen.create_pointer_move(x=10, y=10, duration=0)
        palm.create_pointer_move(x=20, y=20, duration=0)
        pen.create_pointer_down(button=0)
        palm.create_pointer_down(button=0)
        builder.perform()
        self.driver.execute(Command.W3C_CLEAR_ACTIONS)
        pen_frames = self.server.pen_frames()
        self.assertTrue(pen_frames[-1]["pointerFlags"] & UP or
                        not pen_frames[-1]["pointerFlags"] & IN_CONTACT)
        self.assertFalse(pen_frames[-1]["pointerFlags"] & (IN_RANGE | IN_CONTACT))
        self.assertTrue(all(c["pointerFlags"] & UP for c in self.server.touch_frames()[-1]))
        # The state is gone: a pointerUp now presses nothing and sends nothing.
        count = len(self.server.calls())
        after = self.builder(self.pen())
        after.pointer_action.pointer_up()
        after.perform()
        self.assertEqual(len(self.server.calls()), count)

    def test_delete_session_releases_and_ends_it(self):
        builder = self.builder(self.pen())
        builder.pointer_action.move_to_location(10, 10)
        builder.pointer_action.pointer_down()
        builder.perform()
        session = self.driver.session_id
        self.driver.quit()
        self.assertFalse(self.server.pen_frames()[-1]["pointerFlags"] & (IN_RANGE | IN_CONTACT))
        self.assertEqual(self.server.calls()[-1]["call"], "DestroySyntheticPointerDevice")
        status, answer = self.server.request("POST", f"/session/{session}/actions",
                                             {"actions": []})
        self.assertEqual((status, answer["value"]["error"]), (404, "invalid session id"))
        self.assertTrue(self.server.request("GET", "/status")[1]["value"]["ready"])


class Refusals(ServerTest):
    def test_bodies_refused_with_their_errors_send_nothing(self):
        session = self.server.new_session()
        pause = {"type": "pause", "duration": 0}
        cases = [
            ("malformed JSON", b'{"actions": [', 400, "invalid argument"),
            ("no actions", {}, 400, "invalid argument"),
            ("a source without an id",
             {"actions": [{"type": "none", "actions": [pause]}]}, 400, "invalid argument"),
            ("an unknown pointer type",
             {"actions": [{"type": "pointer", "id": "p", "parameters": {"pointerType": "x"},
                           "actions": []}]}, 400, "invalid argument"),
            ("a duration below 0", {"actions": [pen_source(move(1, 1, -1))]}, 400,
             "invalid argument"),
            ("a pressure above 1, after a move out of bounds",
             {"actions": [pen_source(move(5000, 1), down(pressure=2))]}, 400,
             "invalid argument"),
            ("a key value of two characters, beside a valid pen",
             {"actions": [pen_source(move(1, 1)),
                          {"type": "key", "id": "k",
                           "actions": [{"type": "keyDown", "value": "ab"}]}]}, 400,
             "invalid argument"),
            ("an element origin",
             {"actions": [pen_source(move(1, 1, origin={
                 "element-6066-11e4-a52e-4f735466cecf": "e"}))]}, 404, "no such element"),
            ("a move out of bounds", {"actions": [pen_source(move(1920, 5))]}, 500,
             "move target out of bounds"),
            ("a mouse that moves",
             {"actions": [{"type": "pointer", "id": "m", "parameters": {"pointerType": "mouse"},
                           "actions": [move(1, 1)]}]}, 500, "unsupported operation"),
            ("a key press", {"actions": [{"type": "key", "id": "k",
                                          "actions": [{"type": "keyDown", "value": "a"}]}]},
             500, "unsupported operation"),
            ("a scroll", {"actions": [{"type": "wheel", "id": "w", "actions": [
                {"type": "scroll", "x": 0, "y": 0, "deltaX": 0, "deltaY": 5}]}]}, 500,
             "unsupported operation"),
            ("a pen's button 1", {"actions": [pen_source(move(1, 1), down(1))]}, 500,
             "unsupported operation"),
        ]
        before = len(self.server.calls())
        for name, body, status, error in cases:
            with self.subTest(name):
                raw = body if isinstance(body, bytes) else json.dumps(body).encode()
                got, answer = self.server.request("POST", f"/session/{session}/actions", raw=raw)
                self.assertEqual((got, answer["value"]["error"]), (status, error),
                                 answer["value"]["message"])
                self.assertEqual(set(answer["value"]), {"error", "message", "stacktrace"})
        self.assertEqual(len(self.server.calls()), before, "nothing is sent for a refused body")

    def test_sources_of_pauses_only_are_taken_whatever_their_type(self):
        session = self.server.new_session()
        pauses = [{"type": "pause", "duration": 100}]
        started = time.monotonic()
        status, answer = self.perform(
            session,
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": pauses},
            {"type": "pointer", "id": "default", "actions": pauses},
            {"type": "key", "id": "k", "actions": pauses},
            {"type": "wheel", "id": "w", "actions": pauses + pauses})
        self.assertEqual((status, answer), (200, {"value": None}))
        self.assertGreaterEqual(time.monotonic() - started, 0.2, "the last tick's pause counts")

    def test_a_source_keeps_its_kind_and_the_session_is_checked(self):
        session = self.server.new_session()
        self.assertEqual(self.perform(session, pen_source(move(1, 1), id="a"))[0], 200)
        status, answer = self.perform(session, touch_source("a", move(1, 1)))
        self.assertEqual((status, answer["value"]["error"]), (400, "invalid argument"))
        status, answer = self.server.request("POST", "/session", {"capabilities": {}})
        self.assertEqual((status, answer["value"]["error"]), (500, "session not created"))

    def test_capabilities_are_matched_as_webdriver_says(self):
        cases = [
            ({"alwaysMatch": {"browserName": "chrome"}}, 500, "session not created"),
            ({"alwaysMatch": {"webSocketUrl": True}}, 500, "session not created"),
            ({"alwaysMatch": {"platformName": "mac"}}, 500, "session not created"),
            ({"alwaysMatch": {"pageLoadStrategy": "fast"}}, 400, "invalid argument"),
            ({"alwaysMatch": {"unknownName": 1}}, 400, "invalid argument"),
            ({"alwaysMatch": {"appium:x": 1}, "firstMatch": [{"appium:x": 2}]}, 400,
             "invalid argument"),
            ({"firstMatch": []}, 400, "invalid argument"),
            ({"alwaysMatch": {"quillo:screen": 1}}, 500, "session not created"),
        ]
        for caps, status, error in cases:
            with self.subTest(caps):
                got, answer = self.server.request("POST", "/session", {"capabilities": caps})
                self.assertEqual((got, answer["value"]["error"]), (status, error),
                                 answer["value"]["message"])
        # The first firstMatch this endpoint matches is taken.
        got, answer = self.server.request("POST", "/session", {"capabilities": {
            "alwaysMatch": {"appium:automationName": "quillo", "timeouts": {"implicit": 5}},
            "firstMatch": [{"browserName": "firefox"}, {"platformName": "LINUX" if not ARGS.wine
                                                         else "Windows"}]}})
        self.assertEqual(got, 200, answer)
        caps = answer["value"]["capabilities"]
        self.assertEqual((caps["appium:automationName"], caps["timeouts"]["implicit"]),
                         ("quillo", 5))

    def test_routes_methods_and_timeouts(self):
        session = self.server.new_session()
        cases = [
            ("GET", "/session/x/nothing", 404, "unknown command"),
            ("PUT", "/status", 405, "unknown method"),
            ("GET", f"/session/{session}/actions", 405, "unknown method"),
            ("GET", "/session/other/timeouts", 404, "invalid session id"),
        ]
        for method, path, status, error in cases:
            with self.subTest(f"{method} {path}"):
                got, answer = self.server.request(method, path)
                self.assertEqual((got, answer["value"]["error"]), (status, error))
        path = f"/session/{session}/timeouts"
        self.assertEqual(self.server.request("POST", path, {"implicit": 100})[0], 200)
        self.assertEqual(self.server.request("GET", path)[1]["value"],
                         {"script": 30000, "pageLoad": 300000, "implicit": 100})
        self.assertEqual(self.server.request("POST", path, {"implicit": -1})[0], 400)


class Safety(ServerTest):
    def raw(self, data, read=True):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as s:
            s.sendall(data)
            if not read:
                return b""
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return answer
                answer += chunk

    def test_requests_not_from_a_local_client_are_refused(self):
        cases = [
            ({"Host": "attacker.example"}, 403),
            ({"Host": f"localhost:{self.server.port + 1}"}, 403),
            ({"Origin": "http://attacker.example"}, 403),
            ({"Host": f"localhost:{self.server.port}"}, 200),
            ({"Host": f"[::1]:{self.server.port}"}, 200),
        ]
        for headers, status in cases:
            with self.subTest(headers):
                self.assertEqual(self.server.request("GET", "/status", headers=headers)[0], status)

    def test_bodies_that_are_not_json_or_too_large(self):
        status, answer = self.server.request("POST", "/session", raw=b"{}",
                                             headers={"Content-Type": "text/plain"})
        self.assertEqual((status, answer["value"]["error"]), (400, "invalid argument"))
        # Refused from its length alone: the body is never sent, and the
        # answer comes all the same.
        answer = self.raw(b"POST /session HTTP/1.1\r\nHost: localhost\r\n"
                          b"Content-Type: application/json\r\n"
                          b"Content-Length: 100000000\r\n\r\n{")
        self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:80])
        self.assertTrue(self.raw(b"NOT HTTP\r\n\r\n").startswith(b"HTTP/1.1 400"))
        self.assertEqual(self.server.request("GET", "/status")[0], 200)

    def test_stalled_and_vanished_clients_leave_the_server_serving(self):
        stalled = socket.create_connection(("127.0.0.1", self.server.port))
        self.addCleanup(stalled.close)
        stalled.sendall(b"POST /session HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n{")
        # A client that goes away in the middle of a perform: the perform
        # goes on, the session stays.
        session = self.server.new_session()
        body = json.dumps({"actions": [pen_source(move(10, 10), down(),
                                                  move(60, 10, 300))]}).encode()
        self.raw((f"POST /session/{session}/actions HTTP/1.1\r\nHost: localhost\r\n"
                  f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
                 .encode() + body, read=False)
        self.assertEqual(self.server.request("GET", "/status")[0], 200)
        status, _ = self.perform(session, pen_source(move(70, 10), up()))
        self.assertEqual(status, 200)
        touching = [f for f in self.server.pen_frames() if f["pointerFlags"] & IN_CONTACT]
        self.assertEqual(at(touching[-1]), (70, 10), "the second perform goes on from the first")

    def test_status_answers_while_a_perform_is_under_way(self):
        session = self.server.new_session()
        done = {}

        def perform(name, *actions):
            status = self.perform(session, pen_source(*actions))[0]
            done[name] = (status, time.monotonic())

        begun = time.monotonic()
        workers = [threading.Thread(target=perform, args=(
            "first", move(1, 1), {"type": "pause", "duration": 1500}))]
        workers[0].start()
        time.sleep(0.3)
        # A second perform of the session waits for the first; Status does not.
        workers.append(threading.Thread(target=perform, args=("second", move(2, 2))))
        workers[1].start()
        self.assertEqual(self.server.request("GET", "/status")[0], 200)
        # Answered while both performs are still under way: it did not wait.
        self.assertFalse(done, "the performs are still under way")
        for worker in workers:
            worker.join()
        self.assertEqual((done["first"][0], done["second"][0]), (200, 200))
        self.assertGreaterEqual(done["second"][1] - begun, 1.5, "one perform after another")


class AllowedOrigin(ServerTest):
    server_options = ("--allowed-origin", "http://localhost:8000")

    def test_a_given_origin_is_served(self):
        self.assertEqual(self.server.request(
            "GET", "/status", headers={"Origin": "http://localhost:8000"})[0], 200)
        self.assertEqual(self.server.request(
            "GET", "/status", headers={"Origin": "http://localhost:8001"})[0], 403)


class SessionTimeout(ServerTest):
    server_options = ("--session-timeout-s", "1")

    def test_a_session_without_requests_is_deleted_and_releases(self):
        session = self.server.new_session()
        self.assertEqual(self.perform(session, pen_source(move(10, 10), down()))[0], 200)
        deadline = time.monotonic() + 10
        while (not self.server.request("GET", "/status")[1]["value"]["ready"]
               and time.monotonic() < deadline):
            time.sleep(0.2)
        self.assertEqual(self.server.request("GET", f"/session/{session}/timeouts")[0], 404)
        self.assertFalse(self.server.pen_frames()[-1]["pointerFlags"] & (IN_RANGE | IN_CONTACT))
        self.assertEqual(self.server.calls()[-1]["call"], "DestroySyntheticPointerDevice")


class AnyHost(ServerTest):
    server_options = ("--host", "0.0.0.0")

    def test_listening_beyond_loopback_warns(self):
        self.assertIn("warning: listening on 0.0.0.0: anyone who can reach this port can drive "
                      "this desktop's pen and touch", self.server.stderr())
        self.assertEqual(self.server.request("GET", "/status")[0], 200)
        self.assertEqual(self.server.request(
            "GET", "/status", headers={"Host": "attacker.example"})[0], 403)


class Ending(unittest.TestCase):
    def end_while_held(self, sig, name, status):
        server = Server()
        self.addCleanup(server.close)
        session = server.new_session()
        server.request("POST", f"/session/{session}/actions", {"actions": [
            pen_source(move(100, 100), down()), touch_source("palm", move(5, 5), down())]})
        time.sleep(0.2)
        self.assertEqual(server.stop(sig), status)
        self.assertEqual(server.stderr(),
                         f"quillo-pen: interrupted by {name}; the pen and the fingers were "
                         "lifted\n")
        pen = server.pen_frames()
        self.assertTrue(pen[-2]["pointerFlags"] & UP, pen[-2])
        self.assertFalse(pen[-1]["pointerFlags"] & (IN_RANGE | IN_CONTACT))
        self.assertTrue(all(c["pointerFlags"] & UP for c in server.touch_frames()[-1]))
        calls = [c["call"] for c in server.calls()]
        self.assertIn("DestroySyntheticPointerDevice", calls[-2:])

    def test_ctrl_c_while_held(self):
        if ARGS.wine:
            self.skipTest("under Wine the console's Ctrl-C is tested with play")
        self.end_while_held(signal.SIGINT, "SIGINT", 130)

    def test_sigterm_while_held(self):
        if ARGS.wine:
            self.skipTest("Wine does not pass POSIX signals on as console events")
        self.end_while_held(signal.SIGTERM, "SIGTERM", 143)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pen", required=True)
    parser.add_argument("--wine")
    parser.add_argument("tests", nargs="*")
    ARGS = parser.parse_args()
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(ARGS.tests, sys.modules[__name__]) if ARGS.tests
             else loader.loadTestsFromModule(sys.modules[__name__]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
