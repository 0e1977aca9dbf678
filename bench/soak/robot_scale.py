#!/usr/bin/env python3
"""robot_scale: N robot-mode instances of the service on one machine, each on its
softphone line in recorded calls for a few minutes, as a robot-call operator runs
them (one program folder per line, one user).

Each instance is a soak_bench run (bench/soak, docs/soak.md) on the softphone line
with --ai and --instance I (the service gets --i=I --ai=true, the null audio
device), its own sipp far end, and the per-user folders of all instances shared
(--home): the records folder, the settings store, the runtime folder with the
one-copy locks. The services run on the processors given (taskset), the far ends
and the drivers where the system puts them. Instance I's loopback ports are the
I-th block of soak_bench's --port-block (below the system's ephemeral ports), so
the instances' and far ends' ports cannot clash.

Checks, besides each run's own (every call's notifications, every recording there
and as long as its call):
  - no two instances named the same recording file, and every file carries its
    instance's number (_I_);
  - every conversation folder and whole-call recording in the shared records folder
    carries one instance's number, and there is one folder for each recorded call;
  - the instances' SIP ports (config/sipagentI.ini) differ;
  - one lock file for each instance in the shared runtime folder;
  - each instance wrote its own log (logs/log-I_DATE.log).
Reports per instance resident memory and CPU per second in calls, and the load
average seen during the run.

  bench/soak/robot_scale.py --instances 20 --minutes 3 [--hold MS] [--cpus 0,1] [--bench build/bin/soak_bench]
                            [--keep DIR]
Exit status 0 when every check held.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def parse():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--instances", type=int, default=2)
    ap.add_argument("--minutes", type=float, default=3)
    ap.add_argument("--hold", type=int, default=500, help="conversation length of answered calls, ms")
    ap.add_argument("--cpus", default="0,1", help="processors of the services (taskset -c)")
    ap.add_argument("--bench", default=os.path.join(here, "../../build/bin/soak_bench"))
    ap.add_argument("--keep", help="keep the shared folders and each run's output here")
    return ap.parse_args()


class LoadSampler(threading.Thread):
    """The 1-minute load average every 10 s while the run lasts."""

    def __init__(self):
        super().__init__(daemon=True)
        self.samples = []
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(10):
            with open("/proc/loadavg") as f:
                self.samples.append(float(f.read().split()[0]))


def collisions(summaries, home):
    """What the instances shared that they should not have; a list of texts."""
    problems = []
    owner = {}
    for s in summaries:
        tag = "_%d_" % s["instance"]
        for f in filter(None, s["files"]):  # a call without onRecorded counts in its run's check
            if f in owner:
                problems.append("instances %d and %d both recorded %s" % (owner[f], s["instance"], f))
            owner[f] = s["instance"]
            if tag not in f:
                problems.append("instance %d recorded %s without %s" % (s["instance"], f, tag))
    # The records folders the files lie in: a robot's file lies in the call's
    # conversation folder, its whole-call recording beside the folder of them all.
    records = {f.split("/conversatons/")[0] if "/conversatons/" in f else os.path.dirname(f) for f in owner}
    folders, wholeCalls = set(), set()
    for r in records:
        if os.path.isdir(os.path.join(r, "conversatons")):
            folders.update(os.listdir(os.path.join(r, "conversatons")))
        wholeCalls.update(n for n in os.listdir(r) if n.endswith(".wav"))
    numbers = {s["instance"] for s in summaries}
    for name in sorted(folders | wholeCalls):
        found = {int(n) for n in re.findall(r"_(\d+)_", name)} & numbers
        if len(found) != 1:
            problems.append("%s belongs to %d instances" % (name, len(found)))
    if folders and len(folders) != len(owner):
        problems.append("%d conversation folders for %d recorded calls" % (len(folders), len(owner)))
    ports = {}
    for s in summaries:
        if s["sipPort"] <= 0:
            problems.append("instance %d has no SIP port in its sipagent ini" % s["instance"])
        elif s["sipPort"] in ports:
            problems.append("instances %d and %d both on SIP port %d" % (ports[s["sipPort"]], s["instance"], s["sipPort"]))
        ports[s["sipPort"]] = s["instance"]
    locks = [n for n in os.listdir(os.path.join(home, "runtime")) if n.startswith("dialhost-") and n.endswith(".lock")]
    if len(locks) != len(summaries):
        problems.append("%d lock files for %d instances" % (len(locks), len(summaries)))
    for s in summaries:
        if not s["log"] or not os.path.basename(s["log"]).startswith("log-%d_" % s["instance"]):
            problems.append("instance %d wrote no log of its own (%s)" % (s["instance"], s["log"]))
    return problems, len(folders)


def main():
    args = parse()
    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        print("no %s: build with -DDIALHOST_BENCH=ON (docs/soak.md)" % bench, file=sys.stderr)
        return 2
    work = args.keep or tempfile.mkdtemp(prefix="robot-scale-")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    runs = []
    for i in range(1, args.instances + 1):
        summary = os.path.join(work, "instance%d.json" % i)
        out = open(os.path.join(work, "instance%d.txt" % i), "w")
        cmd = [bench, "--line", "softphone", "--ai", "--instance", str(i), "--minutes", str(args.minutes),
               "--home", home, "--summary", summary, "--set", "outputLines=200", "--port-block", str(i),
               "--hold", str(args.hold),
               "--wrap", "taskset -c " + args.cpus]
        runs.append((i, summary, out, subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)))
    load = LoadSampler()
    load.start()
    failed = []
    for i, summary, out, p in runs:
        # A run ends a call past its minutes; a start-up and the last call take at most a few more.
        try:
            code = p.wait(timeout=args.minutes * 60 + 300)
        except subprocess.TimeoutExpired:
            p.terminate()
            code = p.wait()
        out.close()
        if code != 0:
            failed.append((i, code))
    load.done.set()

    summaries = []
    for i, summary, _, _ in runs:
        if os.path.exists(summary):
            with open(summary) as f:
                summaries.append(json.load(f))
    problems, conversationFolders = collisions(summaries, home)

    print("instance  calls  unclean  recordings  bad  rss end kB  cpu ms/call-s")
    for s in summaries:
        print("%8d  %5d  %7d  %10d  %3d  %10d  %13.2f" % (
            s["instance"], s["calls"], s["unclean"], s["recordings"], s["badRecordings"], s["rssEndKb"],
            s["cpuMs"] * 1000 / max(s["inCallsMs"], 1)))
    if summaries:
        rss = [s["rssEndKb"] for s in summaries]
        cpu = [s["cpuMs"] * 1000 / max(s["inCallsMs"], 1) for s in summaries]
        print("instances %d, calls %d, unclean %d, recordings %d, missing or incomplete %d, conversation folders %d" % (
            len(summaries), sum(s["calls"] for s in summaries), sum(s["unclean"] for s in summaries),
            sum(s["recordings"] for s in summaries), sum(s["badRecordings"] for s in summaries), conversationFolders))
        print("shortest recording against its call: %+.0f ms" % min(s["shortestMarginMs"] for s in summaries))
        print("resident memory per instance: mean %d kB, max %d kB; CPU per second in calls: mean %.2f ms, max %.2f ms" % (
            sum(rss) / len(rss), max(rss), sum(cpu) / len(cpu), max(cpu)))
    if load.samples:
        print("load average (1 min) during the run: %.1f to %.1f" % (min(load.samples), max(load.samples)))
    # A sipp of the far ends that could not bind its ports and was started on the next slot.
    moves = 0
    for i in range(1, args.instances + 1):
        with open(os.path.join(work, "instance%d.txt" % i)) as f:
            moves += sum(1 for line in f if "trying the next" in line)
    print("far-end sipp started again on other ports: %d" % moves)
    for i, code in failed:
        print("instance %d: soak_bench ended with status %d (see its output%s)" % (
            i, code, " in " + work if args.keep else ""))
        if not args.keep:
            with open(os.path.join(work, "instance%d.txt" % i)) as f:
                sys.stdout.write("".join(f.readlines()[-15:]))
    missing = args.instances - len(summaries)
    if missing:
        problems.append("%d instances wrote no summary" % missing)
    for p in problems:
        print("collision: " + p)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if not failed and not problems else 1


if __name__ == "__main__":
    sys.exit(main())
