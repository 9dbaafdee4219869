"""What the Wine tests share: a host path as a Windows program sees it, and
the calls a simulated desktop's trace holds so far (a line still being
written is left for later)."""
import json
import os


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def calls_of(trace):
    if not os.path.exists(trace):
        return []
    with open(trace, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]
