#!/usr/bin/env python3
"""One sitting: two builds measured in turn, round after round, on the same
machine at the same time, with the load noted; then the medians of the
rounds, and the renderer's ratios to the llvmpipe peer measured in the same
rounds.

    bench/sitting.py BEFORE_BUILD AFTER_BUILD [--rounds 5] [--callgrind] [--json out.json]

Each build directory must hold bench/apps_bench, bench/raster_bench and
apps/Qvx1 (Release). A round runs every measure of one build, then every
measure of the other; the order of the two builds alternates from round to
round. Whole processes are timed here (wall time and peak resident memory
through wait4), each the median of --runs runs. Instruction counts
(--callgrind: valgrind's callgrind on `Qvx1 --headless`) do not depend on
the load and are taken once a build.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

DEMO_COUNTERS = {
    "modes_ms": "the six modes",
    "View_6_Rendering_Phongshading_ms": "Phong View",
    "View_5_Rendering_Gouraud_ms": "Gouraud View",
    "View_4_Rendering_Flat_Shading_ms": "Flat View",
    "View_4_Restoring_RGB_ms": "restore, View 4",
    "View_5_Restoring_RGB_ms": "restore, View 5",
    "View_6_Restoring_RGB_ms": "restore, View 6",
    "setup_ms": "demo set-up before the first View",
}
SMALL = {"4": "small triangles, flat", "5": "small triangles, Gouraud", "6": "small triangles, Phong"}
PEERS = {"BM_LlvmpipeGouraudFrame": "llvmpipe Gouraud frame", "BM_LlvmpipePhongFrame": "llvmpipe Phong frame"}


def load():
    return os.getloadavg()[0]


def bench(program, pattern, min_time):
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_min_time=%g" % min_time,
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def process(argv, runs):
    """Median wall ms and median peak resident MiB of `runs` runs. The peak
    comes from GNU time (a child's peak counts the process it was forked
    from, which for this script would be Python's)."""
    walls, peaks = [], []
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ)
        _, status, _ = os.wait4(pid, 0)
        walls.append((time.perf_counter() - start) * 1000.0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("%s failed" % " ".join(argv))
    for _ in range(3):
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True, capture_output=True, text=True)
        peaks.append(int(out.stderr.strip().splitlines()[-1]) / 1024.0)
    return statistics.median(walls), statistics.median(peaks)


def measure(build, runs, shot):
    apps = os.path.join(build, "bench", "apps_bench")
    raster = os.path.join(build, "bench", "raster_bench")
    qvx1 = os.path.join(build, "apps", "Qvx1")
    figures = {}
    demo = bench(apps, "^BM_SixViewDemo/", 0.5)[0]
    for key in DEMO_COUNTERS:
        figures[key] = demo.get(key)
    for entry in bench(raster, "BM_DrawPolygonSmallTriangle", 0.3):
        mode = entry["name"].split("mode:")[-1].split("/")[0]
        if mode in SMALL:
            figures["small_" + mode] = entry["items_per_second"] / 1e6
    figures["headless_ms"], figures["headless_mib"] = process([qvx1, "--headless"], runs)
    figures["screenshot_ms"], figures["screenshot_mib"] = process([qvx1, "--headless", "--screenshot", shot], runs)
    return figures


def peer(build):
    figures = {}
    for entry in bench(os.path.join(build, "bench", "apps_bench"), "BM_Llvmpipe", 0.5):
        name = entry["name"].split("/")[0]
        if "error_message" in entry:
            figures[name] = None
        else:
            figures[name] = entry["real_time"]  # ms
    return figures


def callgrind(build):
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(work, "cg"),
                              os.path.join(build, "apps", "Qvx1"), "--headless"], capture_output=True, text=True)
        found = re.search(r"Collected : (\d+)", out.stderr)
        return int(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=15, help="runs of each whole process a round")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()
    builds = {"before": args.before, "after": args.after}
    rounds = {"before": [], "after": []}
    peers = []
    loads = []
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    with tempfile.TemporaryDirectory() as work:
        shot = os.path.join(work, "shot.png")
        for r in range(args.rounds):
            order = ["before", "after"] if r % 2 == 0 else ["after", "before"]
            for name in order:
                loads.append(load())
                rounds[name].append(measure(builds[name], args.runs, shot))
            loads.append(load())
            peers.append(peer(args.after))
    ended = time.strftime("%H:%M UTC", time.gmtime())
    counts = {name: callgrind(build) for name, build in builds.items()} if args.callgrind else {}

    def med(name, key):
        values = [f[key] for f in rounds[name] if f.get(key) is not None]
        return statistics.median(values) if values else None

    def span(name, key):
        values = [f[key] for f in rounds[name] if f.get(key) is not None]
        return (min(values), max(values)) if values else (None, None)

    peer_ms = {}
    for key in PEERS:
        values = [p[key] for p in peers if p.get(key) is not None]
        peer_ms[key] = statistics.median(values) if values else None
    print("Sitting %s to %s: %d rounds, builds in turn; 1-min load %.1f-%.1f on %d cores" %
          (started, ended, args.rounds, min(loads), max(loads), os.cpu_count()))
    print()
    print("| measure | before | after | after / before | rounds (after) |")
    print("| --- | ---: | ---: | ---: | --- |")
    rows = [(k, v, "ms") for k, v in DEMO_COUNTERS.items()] + [("small_" + k, v, "M/s") for k, v in SMALL.items()]
    rows += [("headless_ms", "`Qvx1 --headless`, whole process", "ms"), ("headless_mib", "its peak memory", "MiB"),
             ("screenshot_ms", "`Qvx1 --headless --screenshot`", "ms"), ("screenshot_mib", "its peak memory", "MiB")]
    for key, label, unit in rows:
        b, a = med("before", key), med("after", key)
        if a is None:
            continue
        lo, hi = span("after", key)
        digits = 3 if unit == "ms" and a < 10 else 2
        ratio = "%.2f" % (a / b) if b else ""
        print("| %s | %s | %.*f %s | %s | %.*f-%.*f |" % (label, "%.*f %s" % (digits, b, unit) if b else "", digits, a,
                                                          unit, ratio, digits, lo, digits, hi))
    for key, label in PEERS.items():
        if peer_ms[key] is not None:
            print("| %s (peer) | | %.3f ms | | |" % (label, peer_ms[key]))
    print()
    for ours, key in (("View_6_Rendering_Phongshading_ms", "BM_LlvmpipePhongFrame"),
                      ("View_5_Rendering_Gouraud_ms", "BM_LlvmpipeGouraudFrame")):
        if peer_ms[key] is None:
            print("%s: no peer (OSMesa missing)" % DEMO_COUNTERS[ours])
            continue
        print("%s against the %s: before %.2fx, after %.2fx" % (DEMO_COUNTERS[ours], PEERS[key],
                                                               med("before", ours) / peer_ms[key],
                                                               med("after", ours) / peer_ms[key]))
    if counts:
        print()
        print("callgrind, `Qvx1 --headless`: before %s, after %s instructions" %
              ("{:,}".format(counts["before"]), "{:,}".format(counts["after"])))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rounds": rounds, "peers": peers, "loads": loads, "callgrind": counts,
                       "started": started, "ended": ended}, out, indent=1)


if __name__ == "__main__":
    main()
