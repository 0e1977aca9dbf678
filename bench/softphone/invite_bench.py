#!/usr/bin/env python3
"""makeCall to INVITE on the wire, the service beside linphonec, over many
calls and several rounds.

Usage: invite_bench.py PROGRAM_FOLDER [--calls N] [--rounds R] [--also FOLDER]...
PROGRAM_FOLDER holds dialhost and libsipagent.so (build/bin); each --also
FOLDER is another build of the service measured in the same rounds (the
service before a change, say).

Each round starts every user agent in turn (the order reverses from round to
round), registers each at a UDP socket of the benchmark that answers REGISTER
with 200 and stamps and declines every INVITE (service_bench.py's Registrar),
and places N calls (20 by default) 3.2 s apart. It prints, per round, the load
average and the median, 90th percentile and worst time of each agent and how
far each service's median is behind linphonec's, then the same over all calls.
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


def folders_after(name):
    return [os.path.abspath(sys.argv[i + 1]) for i, arg in enumerate(sys.argv[:-1]) if arg == name]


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


def row(label, times, services):
    s = {name: summary(t) for name, t in times.items()}
    cells = [f"{s[name][0]:.2f} / {s[name][1]:.2f} / {s[name][2]:.2f}" for name in times]
    behind = [f"{s[name][0] - s['linphonec'][0]:.2f}" for name in services]
    return " | ".join([label] + cells + behind)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    calls, rounds = option("--calls", 20), option("--rounds", 3)
    if not shutil.which("linphonec"):
        sys.exit("linphonec is not installed (tools/install-deps.sh --bench installs it)")
    services = [os.path.abspath(sys.argv[1])] + folders_after("--also")
    agents = [(folder, Service, folder) for folder in services] + [("linphonec", Linphone, services[0])]
    everything = {name: [] for name, _, _ in agents}
    print("round | load (1 min) | " + " | ".join(f"{name}: median / p90 / worst (ms)" for name, _, _ in agents)
          + " | " + " | ".join(f"{name} behind linphonec (ms)" for name in services), flush=True)
    for r in range(1, rounds + 1):
        before = load().split()[0]
        times = {}
        for name, kind, folder in (agents if r % 2 else agents[::-1]):
            times[name] = invite_times(kind, folder, calls)
            everything[name] += times[name]
        times = {name: times[name] for name, _, _ in agents}
        print(row(f"{r} | {before}–{load().split()[0]}", times, services), flush=True)
    print(row(f"all {rounds * calls} calls |", everything, services))


if __name__ == "__main__":
    main()
