#!/usr/bin/env python3
"""Costs of the service with its softphone line, beside linphonec, both against
the same sipp scenario on 127.0.0.1 (no sound card needed).

Usage: service_bench.py PROGRAM_FOLDER [--calls N] [--idle SECONDS] [--only NAME]
                        [--talks K] [--rounds R] [--threads] [--compare-with FOLDER]
PROGRAM_FOLDER holds dialhost and libsipagent.so (build/bin); --compare-with
adds the service of a second program folder (a build before a change).

The service runs as a process in a program folder of its own and is driven
through its client link like the desktop client: setConfig starts the
softphone, which registers at sipp (tests/softphone/scenarios/server_talk.xml,
registrar and far end in one), makeCall calls through it. For each user agent
it prints: resident memory registered and idle, the processor load idle with
the account registered (over --idle seconds, 60 by default; measured in
nanoseconds, not clock ticks), the peak memory and the processor time per
call second over K calls (3 by default; sipp answering, sending two digits in
SIP INFO, hanging up after 10 s; the far end's RTP port sends back every packet
it gets, so the agent hears as much audio as it sends), and the time from the call command to the
INVITE arriving at a UDP socket of the benchmark that registers the account
and declines each call (median and worst of N calls; --calls 0 leaves it out).

Processor time per call second is summed over the process's threads from
/proc/PID/task/*/schedstat (nanoseconds), sampled every 50 ms so that a thread
ending within the call (the media thread at its end) keeps what it ran up to
its last sample; it is taken from the call command to the call's end, and the
process's idle rate (measured before the calls, the same way for both agents)
is given beside it and subtracted in "net". --threads adds the net figure of
each thread by name.

With --rounds R the agents run R times, in turn, starting one agent later
each round, and the figures of each round are printed with their median
and spread (lowest–highest). The load average of the machine is printed with
the figures.
"""
import json
import os
import random
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sipagent"))
from compare import (Linphonec, RtpSink, Sipp, die_with_parent, free_port, parse_args,  # noqa: E402
                     print_table, rss_kb, write_tone)

SCENARIO = os.path.join(HERE, "..", "..", "tests", "softphone", "scenarios", "server_talk.xml")
CALL_INTERVAL_S = 3.2  # the service refuses a call within 3 s of the last one


def server_scenario(folder):
    """server_talk.xml answering REGISTER with 200."""
    with open(SCENARIO) as f:
        text = f.read().replace("REG_CODE", "200").replace("REG_REASON", "OK")
    path = os.path.join(folder, "server_talk.xml")
    with open(path, "w") as f:
        f.write(text)
    return path


class Link:
    """A client of the service's link: framed JSON in the code page."""

    def __init__(self, port):
        deadline = time.time() + 20
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(None)
        self.messages = []
        self.cond = threading.Condition()
        self.next_id = 1
        threading.Thread(target=self.read, daemon=True).start()
        self.send({"t": 0, "b": {"user": "bench"}})
        self.wait_for(lambda m: m.get("type") == 1)

    def send(self, message):
        payload = json.dumps(message, separators=(",", ":")).encode("gbk")
        self.sock.sendall(struct.pack("<i", len(payload) - 1) + payload)

    def request(self, route, body=None):
        self.send({"t": 4, "r": route, "i": self.next_id, "b": body or {}})
        self.next_id += 1

    def read(self):
        buffer = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buffer += data
            while len(buffer) >= 4:
                length = struct.unpack("<i", buffer[:4])[0]
                if len(buffer) < 4 + length + 1:
                    break
                text = buffer[4:4 + length + 1].decode("gbk", errors="replace")
                buffer = buffer[4 + length + 1:]
                with self.cond:
                    for line in text.split("\r\n"):
                        if line.strip():
                            self.messages.append(json.loads(line))
                    self.cond.notify_all()

    def wait_for(self, match, start=0, timeout=30):
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.messages)):
                    if match(self.messages[i]):
                        return i
                left = deadline - time.time()
                if left <= 0:
                    raise TimeoutError("no matching notification")
                self.cond.wait(left)

    def wait_state(self, state, start=0, timeout=30):
        return self.wait_for(lambda m: m.get("route") == "onCallStateChange"
                             and m.get("body", {}).get("state") == state, start, timeout)

    def count(self):
        with self.cond:
            return len(self.messages)

    def close(self):
        self.sock.close()


class Service:
    """dialhost in a program folder of its own, softphone on the null audio device."""
    name = "dialhost + libsipagent.so"

    def __init__(self, bindir):
        self.home = tempfile.mkdtemp(prefix="softphone-bench-")
        self.bindir = bindir
        self.sip_port = free_port()
        self.proc = None

    def use_server(self, server):
        """(Re)starts the service with its account at the server; returns once Ready."""
        self.stop()
        prog = os.path.join(self.home, "prog")
        shutil.rmtree(prog, ignore_errors=True)
        os.makedirs(prog)
        for name in ("dialhost", "libsipagent.so"):
            shutil.copy2(os.path.join(self.bindir, name), prog)
        with open(os.path.join(prog, "config.ini"), "w") as f:
            f.write(f"softPhoneSipUrl={server}\r\nsipNullAudio=True\r\nrtpPort={self.sip_port}\r\n"
                    "localSipMode=False\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\n")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), XDG_RUNTIME_DIR=runtime, TMPDIR=runtime,
                   QT_QPA_PLATFORM="offscreen", SIPAGENT_BIND_ADDRESS="127.0.0.1", HOME=self.home)
        link_port = free_tcp_port()
        self.proc = subprocess.Popen([os.path.join(prog, "dialhost"), f"--l={link_port}"], cwd=prog, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.link = Link(link_port)
        self.link.request("setConfig", {})
        self.link.wait_for(lambda m: m.get("route") == "onCallStateChange"
                           and m["body"].get("state") == 7 and m["body"].get("type") == 4, timeout=30)
        self.link.wait_state(2)

    @property
    def pid(self):
        return self.proc.pid

    def call(self, number, server):
        self.call_start = self.link.count()
        self.link.request("makeCall", {"cid": f"b{self.call_start}", "to": number})

    def call_ended(self, timeout):
        """True once the call went through Conversation back to Ready."""
        try:
            talking = self.link.wait_state(8, self.call_start, timeout)
            self.link.wait_state(2, talking, timeout)
            return True
        except TimeoutError:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.link.close()
            self.proc.terminate()
            self.proc.wait(20)

    def close(self):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)


class Linphone:
    """linphonec, driven through its console (compare.py's Linphonec), sending
    audio as the service does: without a sound card it sends next to nothing
    (it captures nothing), so it uses files instead of the sound card and plays a
    tone into each call, a packet every 20 ms as the service's null device."""
    name = "linphonec"

    def __init__(self, bindir):
        self.home = tempfile.mkdtemp(prefix="softphone-bench-linphonec-")
        self.ua = Linphonec(bindir, self.home, free_port())
        self.tone = os.path.join(self.home, "tone.wav")
        write_tone(self.tone, 440, 8000, 60)
        self.ua.agent.send("soundcard use files")

    def use_server(self, server):
        self.ua.register(server)  # linphonec reports nothing on its console
        time.sleep(3)

    @property
    def pid(self):
        return self.ua.agent.proc.pid

    def call(self, number, server):
        self.ua.call(f"sip:{number}@{server}")
        self.ua.agent.send(f"play {self.tone}")

    def call_ended(self, timeout):
        try:
            self.ua.agent.wait_for(r"ended|terminated", timeout)
            return True
        except TimeoutError:
            return False

    def close(self):
        self.ua.close()
        shutil.rmtree(self.home, ignore_errors=True)


def free_tcp_port():
    # The service's link takes ports up to 32767, below the ephemeral range.
    while True:
        port = random.randrange(20000, 30000)
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            return port
        except OSError:
            pass
        finally:
            s.close()


class Registrar:
    """A UDP socket acting as the account's server: REGISTER gets 200, each
    INVITE is stamped on arrival and declined (603: no quick-busy restart)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.invites = []
        self.cond = threading.Condition()
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def answer(self, text, peer, status, extra=""):
        headers = [l for l in text.split("\r\n") if re.match(r"(Via|From|To|Call-ID|CSeq):", l, re.I)]
        headers = [l + ";tag=bench" if l.lower().startswith("to:") and "tag=" not in l else l for l in headers]
        self.sock.sendto((f"SIP/2.0 {status}\r\n" + "\r\n".join(headers) + extra +
                          "\r\nContent-Length: 0\r\n\r\n").encode(), peer)

    def run(self):
        seen = set()
        while self.running:
            try:
                data, peer = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            now = time.perf_counter()
            text = data.decode(errors="replace")
            if text.startswith("REGISTER "):
                contact = next((l for l in text.split("\r\n") if l.lower().startswith("contact:")), "")
                self.answer(text, peer, "200 OK", "\r\n" + contact + ";expires=300\r\nExpires: 300" if contact else "")
            elif text.startswith("INVITE "):
                call_id = next(l for l in text.split("\r\n") if l.lower().startswith("call-id:"))
                if call_id not in seen:
                    seen.add(call_id)
                    with self.cond:
                        self.invites.append(now)
                        self.cond.notify_all()
                self.answer(text, peer, "603 Decline")

    def wait_invite(self, count, timeout=10):
        with self.cond:
            if not self.cond.wait_for(lambda: len(self.invites) >= count, timeout):
                raise TimeoutError("no INVITE")
            return self.invites[count - 1]

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def run_seconds(pid):
    """Processor time of the live threads, and of the main thread alone, in
    nanoseconds' precision (schedstat); /proc/PID/stat counts whole clock
    ticks, 10 ms, too coarse for an idle minute."""
    total = main = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
        except OSError:
            continue  # the thread ended meanwhile
        total += ns
        main += ns if int(tid) == pid else 0
    return total / 1e9, main / 1e9


class CpuSampler:
    """Processor time of every thread of a process, by thread id, in
    nanoseconds (schedstat), read every 50 ms; a thread that has ended keeps
    the time of its last reading. Threads are named "main", by their name and
    rank among the threads there at the start (both agents give every thread
    the program's name), or "<name> started later" (a call's media thread)."""

    PERIOD_S = 0.05

    def __init__(self, pid):
        self.pid = pid
        self.threads = {}  # tid: [label, ns]
        self.lock = threading.Lock()
        self.running = True
        self.labels = None
        self.read()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def label(self, tid, name):
        if self.labels is None:
            return name
        if tid not in self.labels:
            self.labels[tid] = f"{name} started later"
        return self.labels[tid]

    def read(self):
        try:
            tids = os.listdir(f"/proc/{self.pid}/task")
        except OSError:
            return
        readings = {}
        for tid in tids:
            try:
                with open(f"/proc/{self.pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
                with open(f"/proc/{self.pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
            except (OSError, ValueError, IndexError):
                continue  # the thread ended meanwhile
            readings[int(tid)] = [name, ns]
        with self.lock:
            if self.labels is None:
                self.labels = {tid: "main" if tid == self.pid else f"{name} {rank}"
                               for rank, tid in enumerate(sorted(readings))}
            for tid, (name, ns) in readings.items():
                self.threads[tid] = [self.label(tid, name), ns]

    def run(self):
        while self.running:
            time.sleep(self.PERIOD_S)
            self.read()

    def snapshot(self):
        """A fresh reading: {tid: (name, ns)}."""
        self.read()
        with self.lock:
            return {tid: tuple(v) for tid, v in self.threads.items()}

    def stop(self):
        self.running = False
        self.thread.join()


def cpu_between(before, after):
    """Nanoseconds each thread name ran between two snapshots."""
    by_name = {}
    for tid, (name, ns) in after.items():
        ran = ns - before.get(tid, (name, 0))[1]
        by_name[name] = by_name.get(name, 0) + ran
    return by_name


def idle_load(pid, seconds):
    """Percent of a core used over the seconds: all threads, the main thread."""
    total0, main0 = run_seconds(pid)
    time.sleep(seconds)
    total1, main1 = run_seconds(pid)
    return (total1 - total0) / seconds * 100, (main1 - main0) / seconds * 100


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


IDLE_BASELINE_S = 5


def talk(agent, sampler, server_port, rtp, talks, result):
    """The idle rate, then talks calls one after the other: processor time per
    call second (all threads, and net of the idle rate per thread name), peak
    memory, RTP packets sent per call."""
    start = sampler.snapshot()
    time.sleep(IDLE_BASELINE_S)
    idle = {name: ns / IDLE_BASELINE_S for name, ns in cpu_between(start, sampler.snapshot()).items()}
    ran, call_seconds, peak, ok, packets = {}, 0.0, 0, True, []
    for n in range(talks):
        if n:
            time.sleep(CALL_INTERVAL_S)
        sent_before = rtp.packets
        before, t0 = sampler.snapshot(), time.perf_counter()
        agent.call("10086", f"127.0.0.1:{server_port}")
        ended = False
        while not ended and time.perf_counter() - t0 < 40:
            peak = max(peak, rss_kb(agent.pid))
            ended = agent.call_ended(0.2)
        after, seconds = sampler.snapshot(), time.perf_counter() - t0
        ok = ok and ended
        call_seconds += seconds
        packets.append(rtp.packets - sent_before)
        for name, ns in cpu_between(before, after).items():
            ran[name] = ran.get(name, 0) + ns
    idle_total = sum(idle.values())
    result["rss_call_peak_mb"] = peak / 1024
    result["cpu_ms_per_call_s"] = sum(ran.values()) / 1e6 / call_seconds
    result["idle_ms_per_s"] = idle_total / 1e6
    result["net_cpu_ms_per_call_s"] = result["cpu_ms_per_call_s"] - result["idle_ms_per_s"]
    result["threads"] = {name: ns / 1e6 / call_seconds - idle.get(name, 0) / 1e6 for name, ns in ran.items()}
    result["call_ok"] = ok
    result["rtp_packets_sent"] = min(packets)


def measure(kind, bindir, name, calls, idle_seconds, talks):
    sipp_dir = tempfile.mkdtemp(prefix="softphone-bench-sipp-")
    agent = kind(bindir)
    result = {"name": name, "load": [load()]}
    try:
        rtp = RtpSink(echo=True)
        server_port = free_port()
        server = Sipp(server_scenario(sipp_dir), server_port, "-key", "rtp_port", str(rtp.port), "-d", "5000",
                      "-m", str(talks + 10))
        time.sleep(0.5)
        agent.use_server(f"127.0.0.1:{server_port}")
        time.sleep(2)
        result["rss_registered_mb"] = rss_kb(agent.pid) / 1024
        result["idle_registered_cpu_pct"], result["idle_registered_main_thread_cpu_pct"] = \
            idle_load(agent.pid, idle_seconds)
        result["load"].append(load())

        sampler = CpuSampler(agent.pid)
        try:
            talk(agent, sampler, server_port, rtp, talks, result)
        finally:
            sampler.stop()
        result["load"].append(load())
        server.stop()
        rtp.stop()
        if calls == 0:
            return result

        registrar = Registrar()
        agent.use_server(f"127.0.0.1:{registrar.port}")
        times = []
        for n in range(1, calls + 1):
            time.sleep(CALL_INTERVAL_S)
            sent = time.perf_counter()
            agent.call("10086", f"127.0.0.1:{registrar.port}")
            times.append((registrar.wait_invite(n) - sent) * 1000)
        result["invite_ms_median"] = statistics.median(times)
        result["invite_ms_max"] = max(times)
        result["load"].append(load())
        registrar.stop()
    finally:
        agent.close()
        shutil.rmtree(sipp_dir, ignore_errors=True)
    return result


FIGURES = ["rss_registered_mb", "rss_call_peak_mb", "idle_registered_cpu_pct",
           "idle_registered_main_thread_cpu_pct", "cpu_ms_per_call_s", "idle_ms_per_s", "net_cpu_ms_per_call_s",
           "invite_ms_median", "invite_ms_max", "rtp_packets_sent", "call_ok"]


def option(name, default):
    return type(default)(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def summary(rows, name, key):
    """Median and spread of one figure over the rounds of one agent."""
    values = [r[key] for r in rows if r["name"] == name and isinstance(r.get(key), float)]
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f})"


def print_rounds(rows, names, with_threads):
    print("\n| figure, median (lowest–highest) | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for key in FIGURES[:-2]:
        print(f"| {key} | " + " | ".join(summary(rows, n, key) for n in names) + " |")
    for key in ("cpu_ms_per_call_s", "net_cpu_ms_per_call_s"):
        for n in names:
            print(f"{key} of {n}, rounds: " + " ".join(f"{r[key]:.2f}" for r in rows if r["name"] == n))
    if with_threads:
        print("\n| thread, net ms per call second, median (lowest–highest) | agent |")
        print("|---|---|")
        for n in names:
            threads = sorted({t for r in rows if r["name"] == n for t in r["threads"]})
            for t in threads:
                values = [r["threads"].get(t, 0.0) for r in rows if r["name"] == n]
                print(f"| {t} | {n}: {statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f}) |")


def main():
    bindir, calls, idle_seconds, only = parse_args(__doc__)
    talks, rounds, with_threads = option("--talks", 3), option("--rounds", 1), "--threads" in sys.argv
    agents = [(Service, bindir, Service.name)]
    if "--compare-with" in sys.argv:
        other = os.path.abspath(option("--compare-with", ""))
        agents.append((Service, other, f"{Service.name} of {other}"))
    if shutil.which("linphonec"):
        agents.append((Linphone, bindir, Linphone.name))
    else:
        print("linphonec is not installed (tools/install-deps.sh --bench installs it)", file=sys.stderr)
    if only:
        agents = [a for a in agents if a[2].startswith(only)]
    rows = []
    for n in range(rounds):
        # Each agent in turn, starting one later each round.
        order = agents[n % len(agents):] + agents[:n % len(agents)]
        for kind, folder, name in order:
            rows.append(dict(measure(kind, folder, name, calls, idle_seconds, talks), round=n + 1))
        print(f"round {n + 1} of {rounds}", file=sys.stderr)
    print_table(rows, FIGURES)
    for r in rows:
        print(f"load average (1, 5, 15 min) during {r['name']}, round {r['round']}: " + "; ".join(r["load"]))
    if rounds > 1 or with_threads:
        print_rounds(rows, [a[2] for a in agents], with_threads)


if __name__ == "__main__":
    main()
