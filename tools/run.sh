#!/usr/bin/env bash
# Starts the service from build/bin on the virtual voice box, plays a short call
# through dialctl (device check, a call the virtual far end answers, hang-up) and
# prints every notification; then shows the log until Ctrl-C, which stops the
# service in order. Extra arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
log="logs/log-0_$(date +%F).log"
seen=0; [ -f "$log" ] && seen=$(wc -l < "$log")
./dialhost "$@" &
service=$!
follower=""
stop() {
  kill -TERM "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true
  [ -z "$follower" ] || wait "$follower" 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

port=""
for _ in $(seq 100); do
  port=$( (tail -n +$((seen + 1)) "$log" 2>/dev/null || true) | iconv -f GBK -t UTF-8 |
         sed -n 's/.*Socket服务启动成功，服务端口: \([0-9]*\).*/\1/p' | tail -n 1)
  [ -n "$port" ] && break
  kill -0 "$service" 2>/dev/null || { echo "dialhost did not start (another copy may be running)"; exit 1; }
  sleep 0.1
done
echo "dialhost listens on 127.0.0.1:$port"

# Each step prints what arrives for its time-out (dialctl's status 2, the expected end);
# any other failure is shown.
step() {
  echo; echo "== $1"; shift
  local status=0
  ./dialctl -p "$port" -f "$@" 2> >(grep -v '^dialctl: time-out$' >&2) || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ] || echo "(dialctl ended with status $status, docs/link.md)"
}
step "check the device (the virtual voice box)" -t 3 checkDevice n:=2
step "call 138-0013-8000: the far end answers after 2 s" -t 6 makeCall to=138-0013-8000 cid=demo-1
step "hang up" -t 3 hangUp

echo; echo "== the service runs on; its log follows (Ctrl-C stops it)"
# iconv reads its whole input before it writes, so each line is converted on its own;
# the follower ends with the service.
tail -n 0 -f --pid="$service" "$log" | while IFS= read -r line; do printf '%s\n' "$line" | iconv -f GBK -t UTF-8; done &
follower=$!
wait "$service" || true
