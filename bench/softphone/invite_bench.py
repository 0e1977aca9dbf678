#!/usr/bin/env python3
"""makeCall to INVITE on the wire, the service beside linphonec, over many
calls and several rounds.

Usage: invite_bench.py PROGRAM_FOLDER [--calls N] [--rounds R]
PROGRAM_FOLDER holds dialhost and libsipagent.so (build/bin).

Each round starts both user agents in turn (the order alternates from round
to round), registers each at a UDP socket of the benchmark that answers
REGISTER with 200 and stamps and declines every INVITE (service_bench.py's
Registrar), and places N calls (20 by default) 3.2 s apart. It prints, per
round, the load average and the median, 90th percentile and worst time of
each agent and the difference of the medians, then the same over all calls.
"""
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from service_bench import CALL_INTERVAL_S, Linphone, Registrar, Service, load  # noqa: E402


def option(name, default):
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def invite_times(kind, bindir, calls):
    """The times (ms) of N calls from the call command to the INVITE's arrival."""
    agent = kind(bindir)
    registrar = Registrar()
    try:
        server = f"127.0.0.1:{registrar.port}"
        agent.use_server(server)
        times = []
        for n in range(1, calls + 1):
            time.sleep(CALL_INTERVAL_S)
            sent = time.perf_counter()
            agent.call("10086", server)
            times.append((registrar.wait_invite(n) - sent) * 1000)
        return times
    finally:
        registrar.stop()
        agent.close()


def summary(times):
    ordered = sorted(times)
    return statistics.median(ordered), ordered[int(0.9 * (len(ordered) - 1))], ordered[-1]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bindir = os.path.abspath(sys.argv[1])
    calls, rounds = option("--calls", 20), option("--rounds", 3)
    if not shutil.which("linphonec"):
        sys.exit("linphonec is not installed (tools/install-deps.sh --bench installs it)")
    kinds = [Service, Linphone]
    everything = {k: [] for k in kinds}
    print("round | load (1 min) | service median / p90 / worst (ms) | linphonec median / p90 / worst (ms) "
          "| difference of the medians (ms)", flush=True)
    for r in range(1, rounds + 1):
        before = load().split()[0]
        times = {}
        for kind in (kinds if r % 2 else kinds[::-1]):
            times[kind] = invite_times(kind, bindir, calls)
            everything[kind] += times[kind]
        after = load().split()[0]
        s, l = summary(times[Service]), summary(times[Linphone])
        print(f"{r} | {before}–{after} | {s[0]:.2f} / {s[1]:.2f} / {s[2]:.2f} | {l[0]:.2f} / {l[1]:.2f} / {l[2]:.2f} "
              f"| {s[0] - l[0]:.2f}", flush=True)
    s, l = summary(everything[Service]), summary(everything[Linphone])
    print(f"all {rounds * calls} calls | | {s[0]:.2f} / {s[1]:.2f} / {s[2]:.2f} | {l[0]:.2f} / {l[1]:.2f} / {l[2]:.2f} "
          f"| {s[0] - l[0]:.2f}")


if __name__ == "__main__":
    main()
