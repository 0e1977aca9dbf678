#!/usr/bin/env python3
"""Costs of libsipagent.so beside linphonec and baresip, all three against
the same sipp scenarios on 127.0.0.1 (no sound card needed).

Usage: compare.py PROGRAM_FOLDER [--calls N] [--idle SECONDS] [--only NAME]
PROGRAM_FOLDER holds sipagent_driver and libsipagent.so (build/bin).

For each user agent it prints: resident memory started, registered (sipp
registrar answering 200), the processor load idle with the account
registered (over --idle seconds, 60 by default), and the peak during a call (sipp answering, talking
10 s with SIP INFO digits, hanging up), processor time per call second, idle
processor load, and the time from the call command to the INVITE arriving
at a UDP socket (median and worst of N calls, each rejected with 486).
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "..", "..", "tests", "sipagent", "scenarios")
TICK = os.sysconf("SC_CLK_TCK")


def die_with_parent():
    """For child processes: end when the benchmark ends, however it ends."""
    import ctypes
    import signal
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def free_port():
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        if port % 2 == 0:
            return port


def write_tone(path, hz, rate, seconds):
    import math
    import struct
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / rate)))
                               for i in range(rate * seconds)))


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Sipp:
    def __init__(self, scenario, port, *args):
        self.dir = tempfile.mkdtemp(prefix="sipagent-bench-sipp-")
        cmd = ["sipp", "-sf", os.path.join(SCENARIOS, scenario), "-i", "127.0.0.1", "-p", str(port),
               "-m", "1", "-nostdin", *args]
        self.proc = subprocess.Popen(cmd, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class RtpSink:
    """The far end's RTP port: takes whatever arrives. With echo, it also
    talks: each packet goes back to where it came from under a source id of
    the far end's own, so the agent receives as much audio as it sends."""

    FAR_SSRC = b"\x0b\xe0\xec\x40"

    def __init__(self, echo=False):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", free_port()))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.packets = 0
        self.echo = echo
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            try:
                data, peer = self.sock.recvfrom(2048)
                self.packets += 1
                if self.echo and len(data) >= 12:
                    self.sock.sendto(data[:8] + self.FAR_SSRC + data[12:], peer)
            except socket.timeout:
                pass

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()


class Agent:
    """One user agent process driven through its console."""

    def __init__(self, cmd, env, cwd):
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, cwd=cwd, text=True, bufsize=1,
                                     preexec_fn=die_with_parent)
        self.lines = []
        self.pos = 0  # lines before it were matched or passed over already
        self.cond = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_for(self, pattern, timeout=20):
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        with self.cond:
            while True:
                while self.pos < len(self.lines):
                    line = self.lines[self.pos]
                    self.pos += 1
                    if rx.search(line):
                        return line
                left = deadline - time.time()
                if left <= 0:
                    raise TimeoutError(pattern)
                self.cond.wait(left)

    def close(self, quit_cmd):
        try:
            self.send(quit_cmd)
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


class Ours:
    name = "libsipagent.so"

    def __init__(self, bindir, home, port):
        env = dict(os.environ, HOME=home, SIPAGENT_BIND_ADDRESS="127.0.0.1")
        self.agent = Agent([os.path.join(bindir, "sipagent_driver")], env, home)
        self.agent.send(f"init {port}")
        self.agent.wait_for(r"^event 0 ")

    def register(self, server):
        self.agent.send(f"register {server} 1001 s3cret")  # done when sipp ends

    def route_calls_to(self, server):
        # Calls go through the account's server; a new account without a
        # password (no REGISTER) points them at the latency socket.
        self.agent.send(f"register {server} 1001 -")
        self.agent.wait_for(r"^ok")

    def call(self, uri):
        self.agent.send(f"call {uri}")


    def close(self):
        self.agent.close("quit")


class Linphonec:
    name = "linphonec"

    def __init__(self, bindir, home, port):
        rc = os.path.join(home, "linphonerc")
        with open(rc, "w") as f:
            f.write(f"[sip]\nsip_port={port}\nsip_tcp_port=0\nbind_address=127.0.0.1\nuse_ipv6=0\n"
                    "[rtp]\naudio_rtp_port=-1\n[storage]\nuri=null\ncall_logs_db_uri=null\n"
                    "[video]\ncapture=0\ndisplay=0\n")
        env = dict(os.environ, HOME=home)
        self.agent = Agent(["stdbuf", "-oL", "linphonec", "-c", rc], env, home)
        self.agent.wait_for(r"video is disabled", 30)

    def register(self, server):
        self.agent.send(f"register sip:1001@{server} sip:{server} s3cret")  # done when sipp ends

    def route_calls_to(self, server):
        # linphonec sends calls through its proxy; without one, straight to the URI's host.
        self.agent.send("proxy remove 0")

    def call(self, uri):
        self.agent.send(f"call {uri}")


    def close(self):
        self.agent.close("quit")


class Baresip:
    name = "baresip"

    def __init__(self, bindir, home, port):
        conf = os.path.join(home, "baresip")
        os.makedirs(conf)
        source = os.path.join(home, "source.wav")
        write_tone(source, 440, 8000, 20)
        with open(os.path.join(conf, "config"), "w") as f:
            f.write(f"sip_listen 127.0.0.1:{port}\nmodule_path /usr/lib/baresip/modules\n"
                    "module stdio.so\nmodule g711.so\nmodule aufile.so\n"
                    f"module menu.so\nmodule account.so\naudio_source aufile,{source}\n"
                    f"audio_player aufile,{home}/out.wav\naudio_alert aufile,{home}/alert.wav\n")
        open(os.path.join(conf, "accounts"), "w").close()
        env = dict(os.environ, HOME=home)
        self.agent = Agent(["baresip", "-f", conf], env, home)
        self.agent.wait_for(r"baresip is ready", 30)

    def register(self, server):
        self.agent.send(f"/uanew <sip:1001@{server}>;auth_pass=s3cret;regint=300")  # done when sipp ends

    def route_calls_to(self, server):
        pass  # baresip sends a call to the host of its URI

    def call(self, uri):
        self.agent.send(f"/dial {uri}")


    def close(self):
        self.agent.close("/quit")


def invite_latency(ua, calls):
    """Call command to INVITE arrival, each call answered 486 at once."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(10)
    port = sock.getsockname()[1]
    ua.route_calls_to(f"127.0.0.1:{port}")
    sock.settimeout(0.5)
    try:
        while True:
            sock.recvfrom(65536)  # a REGISTER, if the agent sent one
    except socket.timeout:
        pass
    sock.settimeout(10)
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        ua.call(f"sip:uas@127.0.0.1:{port}")
        while True:
            data, peer = sock.recvfrom(65536)
            text = data.decode(errors="replace")
            if text.startswith("INVITE "):
                break
        times.append((time.perf_counter() - start) * 1000)
        headers = [l for l in text.split("\r\n") if re.match(r"(Via|From|To|Call-ID|CSeq):", l, re.I)]
        headers = [l + ";tag=bench" if l.lower().startswith("to:") else l for l in headers]
        sock.sendto(("SIP/2.0 486 Busy Here\r\n" + "\r\n".join(headers) +
                     "\r\nContent-Length: 0\r\n\r\n").encode(), peer)
        while not sock.recvfrom(65536)[0].startswith(b"ACK "):  # the call is over for the agent
            pass
        time.sleep(0.3)
    sock.close()
    return statistics.median(times), max(times)


def measure(kind, bindir, calls, idle_seconds):
    home = tempfile.mkdtemp(prefix="sipagent-bench-")
    port = free_port()
    ua = kind(bindir, home, port)
    pid = ua.agent.proc.pid
    result = {"name": kind.name}
    try:
        time.sleep(2)
        result["rss_started_mb"] = rss_kb(pid) / 1024
        cpu0 = cpu_seconds(pid)
        time.sleep(5)
        result["idle_cpu_pct"] = (cpu_seconds(pid) - cpu0) / 5 * 100

        reg_port = free_port()
        registrar = Sipp("registrar_ok.xml", reg_port)
        time.sleep(0.5)
        ua.register(f"127.0.0.1:{reg_port}")
        result["registered"] = registrar.wait(10) == 0
        registrar.stop()
        time.sleep(1)
        result["rss_registered_mb"] = rss_kb(pid) / 1024
        cpu0 = cpu_seconds(pid)
        time.sleep(idle_seconds)
        result["idle_registered_cpu_pct"] = (cpu_seconds(pid) - cpu0) / idle_seconds * 100

        rtp = RtpSink()
        uas_port = free_port()
        uas = Sipp("uas_talk.xml", uas_port, "-key", "rtp_port", str(rtp.port), "-d", "5000")
        time.sleep(0.5)
        ua.route_calls_to(f"127.0.0.1:{uas_port}")
        cpu0, t0, peak = cpu_seconds(pid), time.time(), 0
        ua.call(f"sip:uas@127.0.0.1:{uas_port}")
        while uas.wait(0.2) is None and time.time() - t0 < 40:
            peak = max(peak, rss_kb(pid))
        seconds = time.time() - t0
        result["rss_call_peak_mb"] = peak / 1024
        result["cpu_ms_per_call_s"] = (cpu_seconds(pid) - cpu0) * 1000 / seconds
        result["call_ok"] = uas.proc.returncode == 0
        result["rtp_packets_sent"] = rtp.packets
        if os.environ.get("BENCH_DEBUG"):
            print(*ua.agent.lines[-40:], sep="\n", file=sys.stderr)
        uas.stop()
        rtp.stop()
        time.sleep(1)

        median, worst = invite_latency(ua, calls)
        result["invite_ms_median"] = median
        result["invite_ms_max"] = worst
    except Exception as e:
        print(f"{kind.name} failed: {e!r}; its last lines:", *ua.agent.lines[-15:], sep="\n", file=sys.stderr)
        raise
    finally:
        ua.close()
        shutil.rmtree(home, ignore_errors=True)
    return result


def print_table(rows, keys):
    """The figures as a Markdown table, one column per user agent."""
    print("| figure | " + " | ".join(r["name"] for r in rows) + " |")
    print("|---|" + "---|" * len(rows))
    for key in keys:
        cells = []
        for r in rows:
            v = r.get(key, "-")
            digits = 3 if key.endswith("_pct") else 1
            cells.append(f"{v:.{digits}f}" if isinstance(v, float) else str(v))
        print(f"| {key} | " + " | ".join(cells) + " |")



def parse_args(usage):
    """PROGRAM_FOLDER [--calls N] [--idle SECONDS] [--only NAME]: the folder, N
    (10), SECONDS (60) and NAME (None)."""
    if len(sys.argv) < 2:
        sys.exit(usage)
    def option(name, default):
        return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default
    return (os.path.abspath(sys.argv[1]), int(option("--calls", 10)), float(option("--idle", 60)),
            option("--only", None))


def main():
    bindir, calls, idle_seconds, only = parse_args(__doc__)
    kinds = [Ours] + [k for k in (Linphonec, Baresip) if shutil.which(k.name)]
    if only:
        kinds = [k for k in kinds if k.name == only]
    rows = [measure(k, bindir, calls, idle_seconds) for k in kinds]
    keys = ["registered", "rss_started_mb", "rss_registered_mb", "rss_call_peak_mb", "idle_cpu_pct",
            "idle_registered_cpu_pct",
            "cpu_ms_per_call_s", "invite_ms_median", "invite_ms_max", "rtp_packets_sent", "call_ok"]
    print_table(rows, keys)


if __name__ == "__main__":
    main()
