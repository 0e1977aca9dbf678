#!/usr/bin/env python3
"""A fake of the three cloud services for the tests, on 127.0.0.1.

The call-centre API (HTTP), the callback API (HTTPS when a certificate is given)
and the record and status service (HTTP) each serve the listening socket the test
hands over ("descriptors": {"mihua": fd, ...}, their "ports" beside them); the
file --ready appears once all serve.

Every request is checked against the signing recipes with the test's
credentials (path, sig, Authorization, headers, a body that is JSON) and
recorded as one JSON line in --log: operation, path, body, problems found.

Answers come from the script (--script, JSON): {"answers": {operation: [answer,
...]}, "credentials": {...}}. Each answer is consumed in order, the last one
repeats; an answer is {"status": 200, "body": {...}} with, to misbehave as real
networks and providers do, at most one of:
  "hang": true          no answer until the client gives up
  "close": true         the request is read, the connection closed unanswered
  "truncate": n         the body promised by Content-Length, sent n bytes short
  "gzip": "broken"      a body marked gzip-compressed that does not decode
  "redirect": 307       a redirect of that status to the "elsewhere" service
  "pad": n              a whole answer with a member "pad" of n characters
  "endless": true       a 200 whose body never ends (Content-Length "length" when
                        given), until the client goes or 60 s have passed
  "delay": s            the answer after s seconds, recorded as "late:" + op with
                        whether the client had closed its end by then
  "after": op           the answer once a request of op arrived (10 s at most)
A file named control.json beside the script, when it appears, replaces answer
lists (it is read once and removed).

A fourth service, "elsewhere", stands for another host: it answers every request
with 200 and records it, so a test sees what reached it.
"""
import argparse
import base64
import hashlib
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


class Fake:
    def __init__(self, script_path, log_path):
        with open(script_path, encoding="utf-8") as f:
            self.script = json.load(f)
        self.control = os.path.join(os.path.dirname(script_path), "control.json")
        self.log_path = log_path
        self.counts = {}
        self.seen = set()  # the operations requested so far
        self.arrived = threading.Condition(lock)

    def answer(self, op):
        with lock:
            if os.path.exists(self.control):
                with open(self.control, encoding="utf-8") as f:
                    for key, value in json.load(f).items():
                        self.script["answers"][key] = value
                        self.counts[key] = 0
                os.remove(self.control)
            answers = self.script["answers"].get(op) or [{"status": 404, "body": {}}]
            n = self.counts.get(op, 0)
            self.counts[op] = n + 1
            return answers[min(n, len(answers) - 1)]

    def record(self, entry):
        with lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.seen.add(entry.get("op"))
            self.arrived.notify_all()

    def wait_for(self, op, seconds):
        with lock:
            self.arrived.wait_for(lambda: op in self.seen, seconds)


def check_common(handler, body, problems):
    if handler.headers.get("Accept") != "application/json":
        problems.append("Accept")
    if handler.headers.get("Content-Type") != "application/json;charset=utf-8":
        problems.append("Content-Type")
    if handler.headers.get("Content-Length") != str(len(body)):
        problems.append("Content-Length")
    try:
        return json.loads(body.decode("utf-8"))
    except ValueError:
        problems.append("body is no JSON")
        return None


def stamp_ok(ts, problems):
    if not re.fullmatch(r"\d{14}", ts or ""):
        problems.append("timestamp " + str(ts))


def make_handler(fake, service):
    creds = fake.script["credentials"]

    class Handler(BaseHTTPRequestHandler):
        # The head and the body go out as two writes: neither waits for an ACK.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def do_GET(self):
            self.do_POST()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            if service == "elsewhere":
                fake.record({"service": service, "method": self.command, "path": self.path,
                             "authorization": self.headers.get("Authorization"), "time": time.time()})
                self.send(200, json.dumps({"resp": {"respCode": 0}, "Flag": 1, "Msg": "elsewhere",
                                           "state": "success", "status": 4}).encode())
                return
            problems = []
            parsed = check_common(self, raw, problems)
            path, _, query = self.path.partition("?")
            auth = self.headers.get("Authorization") or ""
            op = None
            if service == "mihua":
                sid, token = creds["subAccountSid"], creds["subAccountToken"]
                m = re.fullmatch(r"/20190310/SubAccounts/([^/]+)/CallCenter/(\w+)", path)
                if not m or m.group(1) != sid:
                    problems.append("path")
                else:
                    op = m.group(2)
                try:
                    who, ts = base64.b64decode(auth).decode().split(":")
                except Exception:
                    who, ts = "", ""
                stamp_ok(ts, problems)
                if who != sid:
                    problems.append("Authorization")
                if query != "sig=" + md5(sid + token + ts).upper():
                    problems.append("sig")
            elif service == "callback":
                account, app, token = creds["ACCOUNT_SID"], creds["APP_ID"], creds["APP_Token"]
                m = re.fullmatch(r"/20181221/rest/(.+)/v1", path)
                op = m.group(1) if m else None
                if not m:
                    problems.append("path")
                try:
                    a, t, ts = base64.b64decode(auth).decode().split(":")
                except Exception:
                    a, t, ts = "", "", ""
                stamp_ok(ts, problems)
                if (a, t) != (app, token):
                    problems.append("Authorization")
                if query != "sig=" + md5(account + ":" + app + ":" + ts).upper():
                    problems.append("sig")
            else:
                op = path.lstrip("/")
                if auth != creds["statusAuthorization"]:
                    problems.append("Authorization")
            fake.record({"service": service, "op": op, "path": self.path, "body": raw.decode("utf-8", "replace"),
                         "problems": problems, "time": time.time()})
            answer = fake.answer(op)
            if "after" in answer:
                fake.wait_for(answer["after"], 10)
            if "delay" in answer:
                time.sleep(answer["delay"])
                # Whether the client still waits for this answer or has closed its end.
                try:
                    gone = self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                fake.record({"service": service, "op": "late:" + str(op), "clientGone": gone, "time": time.time()})
            if answer.get("close"):
                self.close_connection = True
                return
            if answer.get("hang"):
                # Nothing is sent: the request ends when the client closes its end.
                self.close_connection = True
                self.connection.settimeout(30)
                try:
                    while self.connection.recv(4096):
                        pass
                except OSError:
                    pass
                return
            if "redirect" in answer:
                self.send_response(answer["redirect"])
                self.send_header("Location", fake.bases["elsewhere"] + self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if answer.get("endless"):
                self.send_endless(answer.get("length"))
                return
            body = dict(answer.get("body", {}))
            if "pad" in answer:
                body["pad"] = "x" * answer["pad"]
            data = json.dumps(body, ensure_ascii=False).encode("utf-8")
            if answer.get("gzip"):
                data = b"\x1f\x8b\x08\x00" + b"not gzip at all" * 4
            cut = answer.get("truncate", 0)
            self.send(answer.get("status", 200), data, cut, {"Content-Encoding": "gzip"} if answer.get("gzip") else {})

        def send(self, status, data, cut=0, headers=None):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            for key, value in (headers or {}).items():
                self.send_header(key, value)
            if cut:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(data[:len(data) - cut])

        def send_endless(self, length):
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if length:
                self.send_header("Content-Length", str(length))
            self.end_headers()
            chunk = b"x" * 65536
            end = time.time() + 60
            try:
                self.wfile.write(b'{"pad":"')
                while time.time() < end:
                    self.wfile.write(chunk)
            except OSError:
                pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    fake = Fake(args.script, args.log)
    ports = fake.script["ports"]
    fake.bases = {name: "http://127.0.0.1:" + str(port) for name, port in ports.items()}
    for service in ("mihua", "callback", "status", "elsewhere"):
        # The test made the listening socket and handed it over: no port race.
        server = ThreadingHTTPServer(("127.0.0.1", ports[service]), make_handler(fake, service),
                                     bind_and_activate=False)
        server.socket.close()
        server.socket = socket.socket(fileno=fake.script["descriptors"][service])
        server.server_name, server.server_port = "127.0.0.1", ports[service]
        server.daemon_threads = True
        if service == "callback" and args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    open(args.ready, "w").close()
    # Runs until the test closes its end; the services' threads end with the process.
    sys.stdin.read()


if __name__ == "__main__":
    main()
