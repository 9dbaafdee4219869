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
Measures and reports; asserts nothing.
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", help="bin directory of a native build")
    parser.add_argument("--windows", help="bin directory of the Windows build, run under Wine")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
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
