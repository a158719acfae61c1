#!/usr/bin/env python3
"""CPU time and peak memory of commands run side by side.

    bench/side_by_side.py RUNS OUT.json NAME COMMAND [NAME COMMAND ...]

Each COMMAND (a shell command line, run by sh) runs RUNS times, the commands
taking turns, so that a slow spell of a shared machine falls on all of them
alike. Of each run the kernel's own account is taken when it ends (wait4):
user and system time of the command and every process it waited for, with
microsecond resolution; and its peak resident size as GNU time reports it. Writes, per NAME, the
medians (cpu_s, wall_s, peak_bytes) and every run to OUT.json, and prints a
line per NAME.
"""
import json
import os
import statistics
import sys
import tempfile
import time


def measure(command):
    # The peak comes from GNU time, which starts the command from a process
    # of its own: a process this interpreter forked or spawned would count
    # the interpreter's resident size as the command's until the exec.
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_DUP2, errors.fileno(), 2)]
        argv = ["/usr/bin/time", "-f", "%M", "-o", peak.name, "sh", "-c", command]
        start = time.monotonic()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            errors.seek(0)
            sys.stderr.write(errors.read().decode(errors="replace"))
            raise SystemExit(f"{command!r} ended with status {code}")
        # GNU time's %M is in kilobytes.
        peak_bytes = int(peak.read().split()[-1]) * 1024
    return {"cpu_s": usage.ru_utime + usage.ru_stime, "wall_s": wall, "peak_bytes": peak_bytes}


def main():
    if len(sys.argv) < 5 or (len(sys.argv) - 3) % 2 != 0:
        raise SystemExit(__doc__)
    runs = int(sys.argv[1])
    out = sys.argv[2]
    commands = list(zip(sys.argv[3::2], sys.argv[4::2]))
    results = {name: [] for name, _ in commands}
    for name, command in commands:  # one run each first, not counted: caches warm alike
        measure(command)
    for _ in range(runs):
        for name, command in commands:
            results[name].append(measure(command))
    summary = {}
    for name, runs_of in results.items():
        summary[name] = {key: statistics.median(run[key] for run in runs_of) for key in ("cpu_s", "wall_s", "peak_bytes")}
        summary[name]["runs"] = runs_of
        print(f"{name}: cpu {summary[name]['cpu_s'] * 1000:.1f} ms, wall {summary[name]['wall_s'] * 1000:.1f} ms, "
              f"peak {summary[name]['peak_bytes'] / 1048576:.1f} MiB (medians of {runs})")
    with open(out, "w") as f:
        json.dump(summary, f, indent=1)


if __name__ == "__main__":
    main()
