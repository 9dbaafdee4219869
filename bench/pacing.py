#!/usr/bin/env python3
"""Pacing of quillo-demo beside a plain std::this_thread::sleep_for loop.

Runs each program on the simulated desktop several times per schedule, each
time once as a user would (no trace) and once with the trace, and prints per
schedule and program:
  wall/ideal   the untraced run's wall time over the ideal 2 x frames / fps,
               start-up excluded (the mean wall time of a run without frames
               is subtracted)
  traced       the traced run's span (first circle frame to the lift) over the
               ideal; the trace's own writes add to every frame
  mean, p99    of |frame interval - pause| over all intervals, from t_ns
  CPU/wall     the untraced run's CPU time over its wall time, start-up
               excluded likewise

With --pen, quillo-pen's lateness on a busy machine: one 10-second recording
at 240 Hz, played idle and beside as many busy loops as processors, at each
priority the program can have here, side by side in one run (each run
interleaved with the others); per condition the lateness quillo-pen reports
(mean, 99th percentile, worst, over all runs), its CPU time and what it was
granted. The priorities:
  normal       --priority normal
  own right    the default, as the user running the script (root: CAP_SYS_NICE)
  refused      the default without CAP_SYS_NICE, RLIMIT_RTPRIO and RLIMIT_NICE 0
               and no system bus: nothing is granted
  RealtimeKit  the default as the user nobody, where a system bus runs
Measures and reports; asserts nothing.
"""
import argparse
import contextlib
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

SCHEDULES = [[], ["-fps", "1000", "-duration", "1"], ["-fps", "60", "-duration", "2"]]


def schedule_of(args):
    fps, duration = 240, 1
    for name, value in zip(args[::2], args[1::2]):
        if name == "-fps":
            fps = int(value)
        if name == "-duration":
            duration = int(value)
    return fps, duration


def run_untraced(command, args):
    env = dict(os.environ)
    env.pop("QUILLO_SIM_TRACE", None)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command + args, env=env, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def run_traced(command, args, trace_dir):
    trace = os.path.join(trace_dir, "trace.jsonl")
    env = dict(os.environ, QUILLO_SIM_TRACE=trace)
    subprocess.run(command + args, env=env, check=True, stdout=subprocess.DEVNULL)
    with open(trace, encoding="utf-8") as f:
        calls = [json.loads(line) for line in f]
    os.remove(trace)
    injections = [c["t_ns"] for c in calls if c["call"] == "InjectSyntheticPointerInput"]
    return injections[1:]  # the first one announces the pen


def measure(command, args, runs, trace_dir):
    fps, duration = schedule_of(args)
    frames = fps * duration
    pause_ns = 1_000_000_000 // fps
    ideal_ns = 2 * frames * 1_000_000_000 / fps
    empty = [run_untraced(command, ["-fps", "0"]) for _ in range(runs)]
    empty_wall = statistics.mean(w for w, _ in empty)
    empty_cpu = statistics.mean(c for _, c in empty)
    ratios, spans, errors, loads = [], [], [], []
    for _ in range(runs):
        wall, cpu = run_untraced(command, args)
        paced_wall = max(wall - empty_wall, 1e-9)
        ratios.append(paced_wall * 1e9 / ideal_ns)
        loads.append(max(cpu - empty_cpu, 0.0) / paced_wall)
        frames_t = run_traced(command, args, trace_dir)
        spans.append((frames_t[-1] - frames_t[0]) / ideal_ns)
        errors += [abs(b - a - pause_ns) for a, b in zip(frames_t, frames_t[1:])]
    errors.sort()
    return {
        "wall_ideal": statistics.mean(ratios),
        "wall_ideal_max": max(ratios),
        "traced": statistics.mean(spans),
        "mean_us": statistics.mean(errors) / 1000,
        "p99_us": errors[min(len(errors) - 1, int(len(errors) * 0.99))] / 1000,
        "cpu_wall": statistics.mean(loads),
    }


def report(platform, programs, runs):
    load = " ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"== {platform}: {runs} runs each (load average {load}, {os.cpu_count()} CPUs)")
    print(f"{'schedule':<24}{'program':<13}{'wall/ideal (max)':>18}{'traced':>8}"
          f"{'mean |err| us':>15}{'p99 |err| us':>14}{'CPU/wall':>10}")
    # The trace in memory where there is a memory file system: a write to
    # disk can stall a frame for milliseconds.
    in_memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=in_memory) as trace_dir:
        for args in SCHEDULES:
            label = " ".join(args) or "default (-fps 240)"
            for name, command in programs:
                m = measure(command, args, runs, trace_dir)
                print(f"{label:<24}{name:<13}{m['wall_ideal']:>10.4f} ({m['wall_ideal_max']:.4f})"
                      f"{m['traced']:>8.4f}"
                      f"{m['mean_us']:>15.1f}{m['p99_us']:>14.1f}{m['cpu_wall']:>9.1%}",
                      flush=True)


def pen_recording(path, seconds=10, hz=240):
    """A pen stroke of PointerEvent JSON Lines: down, a move every 1/hz s, up."""
    count = seconds * hz
    with open(path, "w", encoding="utf-8") as f:
        for i in range(count + 1):
            kind = "pointerdown" if i == 0 else "pointerup" if i == count else "pointermove"
            event = {"type": kind, "pointerId": 2, "pointerType": "pen", "isPrimary": True,
                     "timeStamp": round(i * 1000 / hz, 4), "screenX": 100 + i % 800,
                     "screenY": 300 + (i // 800) * 50,
                     "pressure": 0.0 if kind == "pointerup" else 0.5,
                     "buttons": 0 if kind == "pointerup" else 1}
            f.write(json.dumps(event) + "\n")
    os.chmod(path, 0o644)


def pen_conditions(pen):
    """(name, command prefix, extra arguments, environment) per priority."""
    no_bus = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/system_bus_socket")
    conditions = [("normal", [], ["--priority", "normal"], dict(os.environ)),
                  ("own right", [], [], dict(os.environ))]
    if os.geteuid() == 0:
        conditions.append(("refused", ["prlimit", "--rtprio=0:0", "--nice=0:0", "setpriv",
                                       "--bounding-set=-sys_nice", "--inh-caps=-sys_nice", "--"],
                           [], no_bus))
        if os.path.exists("/run/dbus/system_bus_socket"):
            conditions.append(("RealtimeKit", ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                               "--clear-groups", "--"], [], dict(os.environ)))
    return [(name, prefix + [pen, "play"], extra, env) for name, prefix, extra, env in conditions]


def play_once(command, recording, extra, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command + [recording, "--json"] + extra, env=env, check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return json.loads(done.stdout), wall, cpu


class BusyLoops:
    """One shell busy loop a processor, at the normal priority, while in use."""

    def __enter__(self):
        self.loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"])
                      for _ in range(os.cpu_count())]
        time.sleep(1)
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
        for loop in self.loops:
            loop.wait()


def report_pen(pen, runs):
    conditions = pen_conditions(pen)
    results = {}
    in_memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=in_memory) as folder:
        os.chmod(folder, 0o755)
        recording = os.path.join(folder, "stroke.jsonl")
        pen_recording(recording)
        for _ in range(runs):
            for load in ("idle", "busy"):
                with BusyLoops() if load == "busy" else contextlib.nullcontext():
                    for name, command, extra, env in conditions:
                        result, wall, cpu = play_once(command, recording, extra, env)
                        entry = results.setdefault((load, name), {
                            "mean": [], "p99": [], "max": [], "cpu": [], "wall": [],
                            "granted": result["priority"]["granted"]})
                        lateness = result["lateness_ns"]
                        for key in ("mean", "p99", "max"):
                            entry[key].append(lateness[key] / 1000)
                        entry["cpu"].append(cpu)
                        entry["wall"].append(wall)
    load = " ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"== quillo-pen play, 10 s at 240 Hz: {runs} runs each, idle and beside "
          f"{os.cpu_count()} busy loops ({os.cpu_count()} CPUs, load average now {load})")
    print(f"{'load':<6}{'priority':<13}{'granted':<16}{'mean us':>10}{'p99 us':>10}"
          f"{'worst us':>11}{'CPU s':>8}{'CPU/wall':>10}")
    for (load, name), e in results.items():
        print(f"{load:<6}{name:<13}{e['granted']:<16}{statistics.mean(e['mean']):>10.1f}"
              f"{max(e['p99']):>10.1f}{max(e['max']):>11.1f}{statistics.mean(e['cpu']):>8.3f}"
              f"{statistics.mean(e['cpu']) / statistics.mean(e['wall']):>9.1%}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", help="bin directory of a native build")
    parser.add_argument("--windows", help="bin directory of the Windows build, run under Wine")
    parser.add_argument("--pen", help="quillo-pen of a native build: its lateness under load")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    if options.pen:
        report_pen(options.pen, max(1, options.runs // 2))
    if options.native:
        report("Linux", [("quillo-demo", [os.path.join(options.native, "quillo-demo")]),
                         ("sleep_for", [os.path.join(options.native, "plain_loop")])],
               options.runs)
    if options.windows:
        report("Windows build under Wine",
               [("quillo-demo", ["wine", os.path.join(options.windows, "quillo-demo-sim.exe")]),
                ("sleep_for", ["wine", os.path.join(options.windows, "plain_loop.exe")])],
               options.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
