#!/usr/bin/env python3
"""A fake of the three cloud services for the tests, on 127.0.0.1.

The call-centre API (HTTP), the callback API (HTTPS when a certificate is given)
and the record and status service (HTTP) each listen on the port the script
names for them ("ports": {"mihua": ..., "callback": ..., "status": ...}); the
file --ready appears once all listen.

Every request is checked against the signing recipes with the test's
credentials (path, sig, Authorization, headers, a body that is JSON) and
recorded as one JSON line in --log: operation, path, body, problems found.

Answers come from the script (--script, JSON): {"answers": {operation: [answer,
...]}, "credentials": {...}}. Each answer is consumed in order, the last one
repeats; an answer is {"status": 200, "body": {...}} or {"hang": true} (no answer
until the client gives up). A file named control.json beside the script, when it
appears, replaces answer lists (it is read once and removed).
"""
import argparse
import base64
import hashlib
import json
import os
import re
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
        with lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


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

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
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
            data = json.dumps(answer.get("body", {}), ensure_ascii=False).encode("utf-8")
            self.send_response(answer.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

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
    for service in ("mihua", "callback", "status"):
        server = ThreadingHTTPServer(("127.0.0.1", fake.script["ports"][service]), make_handler(fake, service))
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
