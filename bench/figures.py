#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""bench/run's figures: the benchmark pairs from Google Benchmark's JSON, and
whole ssd-health runs on generated drives beside two bare programs; printed
as one table of benchmark, library, floor and ratio, and a scale table.

  figures.py MICRO.json HEALTH FLOOR_PROCESS FLOOR_START PEAK_RSS PLUGIN_DIR TEMPLATE WORKDIR
"""
import json
import os
import random
import shutil
import subprocess
import sys
import time

DRIVE_COUNTS = (1, 10, 100, 1000, 10000)
# Each ratio's goal, and the peak resident set's growth per drive from 100
# to 10,000 drives once the report streams (a flat peak).
RATIO_GOAL = 1.10
RSS_PER_DRIVE_GOAL_KIB = 0.10
# Runs of each program per drive count: more where a run is short and noisy.
RUNS = {1: 101, 10: 101, 100: 41, 1000: 21, 10000: 9}
# The generated drives are copies of one description; these are the files
# the plug-in host looks for with its vendor and product.
VENDOR_SO = "noname--.so"
PRODUCT_SO = "noname--_std-ssd-960g----.so"


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}" if ns < 100 * scale else f"{ns / scale:.0f} {unit}"
    return f"{ns:.3g} ns"


def micro_rows(path):
    """(name, library ns, floor ns): the fastest repetition of each."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    fastest = {}
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "min":
            continue
        if b.get("error_occurred"):
            sys.exit(f"figures: {b['run_name']} failed: {b.get('error_message')}")
        fastest[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
        order.append(b["run_name"])
    rows = []
    seen = set()
    for run in sorted(order, key=lambda r: (r.split("/")[0], r)):
        name, role = run.split("/", 1)
        if not role.startswith("floor") or run in seen:
            continue
        seen.add(run)
        lib = fastest.get(f"{name}/library")
        if lib is None:
            sys.exit(f"figures: {run} has no library figure")
        label = name if role == "floor" else f"{name} ({role[len('floor-'):]})"
        rows.append((label, lib, fastest[run]))
    return rows


def run_once(argv):
    """Wall time in ns of one run."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter_ns() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"figures: {argv[0]} exited with {code}")
    return elapsed


def peak_rss(launcher, argv):
    """Peak resident set in KiB of one run, through the small launcher."""
    with open(os.devnull, "wb") as null:
        r = subprocess.run([launcher] + argv, stdout=null, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def process_figures(health, floor_process, floor_start, launcher, plugin_dir, template, workdir):
    """Fastest wall time and peak RSS of each program at each drive count: on a
    shared machine other work only adds time, so the minimum is the steadiest."""
    os.makedirs(workdir, exist_ok=True)
    drives = []
    for i in range(max(DRIVE_COUNTS)):
        path = os.path.join(workdir, f"drive-{i:05d}.txt")
        if not os.path.exists(path):
            shutil.copyfile(template, path)
        drives.append(path)
    programs = {
        "health": lambda ds: [health] + ds,
        "floor": lambda ds: [floor_process, os.path.join(plugin_dir, VENDOR_SO),
                             os.path.join(plugin_dir, PRODUCT_SO),
                             os.path.join(plugin_dir, "t10.so")] + ds,
        "start": lambda ds: [floor_start] + ds,
    }
    jobs = [(p, n) for n in DRIVE_COUNTS for p in programs for _ in range(RUNS[n])]
    # ssd-health with no drive (on a machine without SCSI or NVMe devices
    # its scan finds none) against the program that only starts.
    jobs += [("health", 0)] * RUNS[1]
    # Interleaved at random, so that a slow spell of the machine spreads over
    # every figure rather than landing on one.
    random.shuffle(jobs)
    times = {}
    rss = {}
    for p, n in jobs:
        times.setdefault((p, n), []).append(run_once(programs[p](drives[:n])))
    for p in programs:
        for n in DRIVE_COUNTS:
            rss[(p, n)] = max(peak_rss(launcher, programs[p](drives[:n])) for _ in range(3))
    # The JSON rendering keeps nothing per device; the table keeps its rows
    # for the column widths.
    for n in (100, 10000):
        rss[("json", n)] = max(peak_rss(launcher, [health, "--json"] + drives[:n])
                               for _ in range(3))
    return {k: min(v) for k, v in times.items()}, rss


def table(header, rows, align):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    def line(r):
        cells = [str(c).ljust(w) if a == "l" else str(c).rjust(w)
                 for c, w, a in zip(r, widths, align)]
        return "| " + " | ".join(cells) + " |"
    print(line(header))
    print("|" + "|".join(("-" * (w + 1) + ":") if a == "r" else ("-" * (w + 2))
                         for w, a in zip(widths, align)) + "|")
    for r in rows:
        print(line(r))


def main(argv):
    if len(argv) != 9:
        sys.exit(__doc__)
    micro, health, floor_process, floor_start, launcher, plugin_dir, template, workdir = argv[1:]
    rows = micro_rows(micro)
    t, rss = process_figures(health, floor_process, floor_start, launcher, plugin_dir, template,
                             workdir)
    for n in DRIVE_COUNTS:
        rows.append((f"ssd-health, {n} drive{'s' if n > 1 else ''} (vs bare program)",
                     t[("health", n)], t[("floor", n)]))
    rows.append(("ssd-health, 1 drive (vs a program that only starts)",
                 t[("health", 1)], t[("start", 1)]))
    rows.append(("ssd-health, no drive (vs a program that only starts)",
                 t[("health", 0)], t[("start", 1)]))

    table(("benchmark", "library", "floor", "ratio"),
          [(name, fmt_time(lib), fmt_time(fl), f"{lib / fl:.2f}") for name, lib, fl in rows],
          "lrrr")
    over = [f"{name} {lib / fl:.2f}" for name, lib, fl in rows if lib / fl > RATIO_GOAL]
    print(f"\nratios above the goal of {RATIO_GOAL:.2f}: " + ("; ".join(over) if over else "none"))
    print()
    # Per drive: what a run costs beyond starting, divided by its drives.
    scale = []
    for n in DRIVE_COUNTS:
        start = t[("start", n)]
        per_health = (t[("health", n)] - start) / n
        per_floor = (t[("floor", n)] - start) / n
        # The resident set moves by pages: below 100 drives its growth per
        # drive is noise.
        grow = "" if n < 100 else f"{(rss[('health', n)] - rss[('health', 1)]) / (n - 1):.2f}"
        # One drive's work is within the start-up's noise: no per-drive
        # figures for it.
        if n == 1:
            cells = ("-", "-", "-")
        else:
            cells = (fmt_time(per_health), fmt_time(per_floor), f"{per_health / per_floor:.2f}")
        scale.append((n, fmt_time(t[("health", n)])) + cells +
                     (rss[("health", n)], rss[("floor", n)], grow))
    table(("drives", "ssd-health run", "per drive", "bare per drive", "ratio",
           "peak RSS KiB", "bare peak RSS KiB", "RSS KiB per drive"), scale, "rrrrrrrr")
    flat = ((t[("health", 10000)] - t[("start", 10000)]) / 10000) / \
           ((t[("health", 10)] - t[("start", 10)]) / 10)
    print(f"\nper drive at 10,000 drives / per drive at 10 drives: {flat:.2f}")
    def growth(p):
        return (rss[(p, 10000)] - rss[(p, 100)]) / (10000 - 100)
    print(f"peak RSS per drive from 100 to 10,000 drives: table {growth('health'):.2f} KiB, "
          f"JSON {growth('json'):.2f} KiB, bare program {growth('floor'):.2f} KiB "
          f"(goal: at most {RSS_PER_DRIVE_GOAL_KIB:.2f}, a flat peak)")


if __name__ == "__main__":
    main(sys.argv)
