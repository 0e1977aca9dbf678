#!/usr/bin/env bash
# Starts the service from build/bin and shows its log as it is written.
# Ctrl-C stops it (an orderly exit). Extra arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/../build/bin"
./dialhost "$@" &
service=$!
trap 'kill -TERM $service 2>/dev/null; wait $service 2>/dev/null; kill $tailer 2>/dev/null; exit 0' INT TERM
log="logs/log-0_$(date +%F).log"
for _ in $(seq 50); do [ -f "$log" ] && break; sleep 0.1; done
tail -n +1 -f "$log" | iconv -f GBK -t UTF-8 &
tailer=$!
wait $service || true
kill $tailer 2>/dev/null || true
