#!/usr/bin/env python3
"""quillo-pen serve measured on the simulated desktop, never a test.

  serve_bench.py QUILLO_PEN

- the round trip of an empty Perform Actions on loopback, on one kept-alive
  connection: median and 99th percentile;
- a body of 1,000 pointerMove actions of 1 ms each (a pen pressed) at 1,000
  samples a second, performed by the server and played by `play` side by
  side: how long each took against the ideal 1 s, and how late its frames
  went out against their times (from the trace's clock);
- Status on 50 parallel kept-alive connections: requests a second and
  failures. The client is Python, so this is a floor of the server's rate.
"""
import http.client
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PEN = sys.argv[1]
ENV = dict(os.environ, QUILLO_SIM_DISPLAYS="1920x1080@0,0")


def body_of_moves(count):
    actions = [{"type": "pointerMove", "x": 10, "y": 10, "duration": 0},
               {"type": "pointerDown", "button": 0}]
    actions += [{"type": "pointerMove", "x": 10 + (i % 500), "y": 10 + i // 500, "duration": 1}
                for i in range(count)]
    actions.append({"type": "pointerUp", "button": 0})
    return {"actions": [{"type": "pointer", "id": "pen", "parameters": {"pointerType": "pen"},
                         "actions": actions}]}


def frame_times(trace):
    times = []
    for line in pathlib.Path(trace).read_text().splitlines():
        call = json.loads(line)
        if call.get("call") == "InjectSyntheticPointerInput" and "frame" in call:
            times.append(call["t_ns"])
    return times


def lateness_ms(times, count):
    """Lateness of the moves' frames, 1 ms apart from the first frame due."""
    # The announcement, then the hover and the press at the start (the
    # schedule's 0), then one frame a move.
    start = times[1]
    late = sorted((t - start - i * 1_000_000) / 1e6 for i, t in enumerate(times[3:3 + count], 1))
    return statistics.mean(late), late[int(0.99 * len(late)) - 1]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def main():
    work = tempfile.mkdtemp()
    trace = os.path.join(work, "serve.jsonl")
    server = subprocess.Popen([PEN, "serve", "--port", "0", "--rate", "1000"],
                              env=dict(ENV, QUILLO_SIM_TRACE=trace), stdout=subprocess.PIPE)
    port = int(server.stdout.readline().decode().rsplit(":", 1)[1])
    headers = {"Content-Type": "application/json"}
    connection = http.client.HTTPConnection("127.0.0.1", port)

    def post(path, body):
        connection.request("POST", path, body=json.dumps(body), headers=headers)
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())

    _, created = post("/session", {"capabilities": {}})
    session = created["value"]["sessionId"]
    empty = {"actions": []}
    trips = []
    for _ in range(2000):
        started = time.perf_counter_ns()
        post(f"/session/{session}/actions", empty)
        trips.append((time.perf_counter_ns() - started) / 1e6)
    trips = trips[200:]
    print(f"empty Perform Actions round trip: median {statistics.median(trips):.3f} ms, "
          f"p99 {percentile(trips, 0.99):.3f} ms ({len(trips)} requests)")

    count = 1000
    body = body_of_moves(count)
    started = time.perf_counter_ns()
    status, _ = post(f"/session/{session}/actions", body)
    served_s = (time.perf_counter_ns() - started) / 1e9
    served_times = frame_times(trace)
    body_path = os.path.join(work, "body.json")
    pathlib.Path(body_path).write_text(json.dumps(body))
    play_trace = os.path.join(work, "play.jsonl")
    started = time.perf_counter_ns()
    subprocess.run([PEN, "play", body_path, "--rate", "1000", "--json"], check=True,
                   env=dict(ENV, QUILLO_SIM_TRACE=play_trace), stdout=subprocess.DEVNULL)
    played_s = (time.perf_counter_ns() - started) / 1e9
    play_times = frame_times(play_trace)
    served_late = lateness_ms(served_times, count)
    played_late = lateness_ms(play_times, count)
    print(f"1,000 moves of 1 ms at 1,000 Hz: serve {served_s:.3f} s "
          f"(ratio to ideal {served_s / 1.0:.3f}; frames late mean {served_late[0]:.3f} ms, "
          f"p99 {served_late[1]:.3f} ms), play {played_s:.3f} s with the program's start "
          f"(frames late mean {played_late[0]:.3f} ms, p99 {played_late[1]:.3f} ms); "
          f"status {status}")

    failures = []
    done = [0] * 50
    stop_at = time.monotonic() + 3

    def hammer(index):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        while time.monotonic() < stop_at:
            try:
                c.request("GET", "/status")
                answer = c.getresponse()
                answer.read()
                if answer.status != 200:
                    failures.append(answer.status)
                done[index] += 1
            except OSError as e:
                failures.append(str(e))
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)

    threads = [threading.Thread(target=hammer, args=(i,)) for i in range(50)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started
    print(f"Status on 50 connections: {sum(done) / elapsed:,.0f} requests/s, "
          f"{len(failures)} failures")
    server.send_signal(2)
    server.wait()
    print()


if __name__ == "__main__":
    main()
