#!/usr/bin/env bash
# The Debian package as a user gets it: built by cpack from this build, its
# dependencies resolved by apt against Debian's lists, installed by dpkg into a
# fresh root, the installed service started as an ordinary user with its systemd
# unit's command line (the robot-call mode; its program files read-only to it)
# and one call placed and ended on the virtual voice box through the installed
# dialctl.
# Usage: package_test.sh BUILD_FOLDER
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "skipped: dpkg into a root and another user's service need root"; exit 77; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
service_pid=
cleanup() {
  # The installed programs run under setpriv in subshells: end them by their path,
  # which is this run's own root.
  if [ -n "${root:-}" ]; then
    pkill -TERM -f "^$root/usr/bin/" 2>/dev/null || true
    for _ in $(seq 100); do
      pgrep -f "^$root/usr/bin/" >/dev/null || break
      sleep 0.1
    done
    pkill -KILL -f "^$root/usr/bin/" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The package.
(cd "$build" && cpack -G DEB -B "$work/pack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pack/dialhost_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in liblinphone qt6-qpa-plugins libqt6widgets6 libqt6svg6 ffmpeg espeak-ng fonts-wqy-microhei; do
  [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
# Every dependency is a Debian package apt can install (here: one that is installed).
apt-get install -s --no-install-recommends -o Debug::NoLocking=1 "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt cannot resolve the dependencies"; }
grep -q '^Inst dialhost' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install the package"; }

# A fresh root with an empty package database; the libraries come from this system.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
chmod 755 "$work"
# Without a chroot the package's scripts run on this system: their ldconfig gets
# a stand-in that builds the fresh root's cache, not this system's (which two
# runs at once would also race on).
mkdir -p "$work/bin" "$root/etc"
printf '#!/bin/sh\nexec /sbin/ldconfig -r "$DPKG_ROOT" "$@"\n' >"$work/bin/ldconfig"
chmod 755 "$work/bin/ldconfig"
PATH="$work/bin:$PATH" dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null -i "$deb" \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[ -s "$root/etc/ld.so.cache" ] || fail "the package's ldconfig did not run in its root"
dpkg --root="$root" -s dialhost | grep -q '^Status: install ok installed' || fail "dpkg does not hold the package installed"
program="$root/usr/lib/dialhost"
for file in dialhost dialctl vboxctl tracer qvastart libqnviccub.so libbridge.so libsipagent.so; do
  [ -e "$program/$file" ] || fail "$file is missing from the program folder"
done
for command in dialhost dialctl vboxctl tracer qvastart; do
  [ "$(readlink -f "$root/usr/bin/$command")" = "$program/$command" ] || fail "/usr/bin/$command does not lead to the program folder"
done
for page in dialhost dialctl; do
  [ -s "$root/usr/share/man/man1/$page.1" ] || fail "no man page for $page"
done
unit="$root/usr/lib/systemd/user/dialhost-robot.service"
grep -q '^ExecStart=/usr/bin/dialhost --ai=true' "$unit" || fail "the unit does not start the robot mode"
grep -q '^Restart=on-failure$' "$unit" || fail "the unit does not restart on failure"
[ -s "$root/usr/share/doc/dialhost/README.md" ] || fail "no docs"
find "$root" -newer "$root/var/lib/dpkg/status" -path '*usr/lib/dialhost/*' -printf '%P\n' | sort >"$work/before"

# The installed service as an ordinary user: the program folder is root's and
# read-only to it; what it writes goes to its XDG folders.
user=nobody
home="$work/home"
mkdir -p "$home/data" "$home/config" "$home/runtime"
chown -R "$user" "$home"
chmod 700 "$home/runtime"
# A free loopback port the service accepts (up to 32767).
port=$(python3 -c '
import random, socket
while True:
    port = random.randint(20000, 32767)
    try:
        socket.create_server(("127.0.0.1", port)).close()
        print(port)
        break
    except OSError:
        pass')
as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen "$@"
}
# The unit's own command line, the robot-call mode, with the port as its options.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start/\/usr\/bin\/dialhost/$root/usr/bin/dialhost}
exec_start=${exec_start/\$DIALHOST_OPTIONS/--l=$port}
read -r -a command <<<"$exec_start"
as_user "${command[@]}" >"$work/service.out" 2>&1 &
service_pid=$!

# The link takes its own user's clients only: dialctl runs as that user too.
dialctl() { as_user "$root/usr/bin/dialctl" -p "$port" "$@"; }
# Waits (up to 30 s) until the notifications printed to a file show text.
wait_for() {
  for _ in $(seq 300); do
    grep -qF "$2" "$1" && return 0
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.out"; fail "the service ended"; }
    sleep 0.1
  done
  cat "$1"
  fail "never saw $2"
}
up=
for _ in $(seq 300); do
  dialctl -t 1 >/dev/null 2>&1 && { up=1; break; }
  sleep 0.1
done
[ -n "$up" ] || { cat "$work/service.out"; fail "the service never took a client"; }
# One client follows every notification; the requests come from others.
dialctl -f -t 120 >"$work/notifications" 2>&1 &
wait_for "$work/notifications" '"heartbeat"' # its handshake is answered: it hears the notifications
dialctl checkDevice n:=2 >/dev/null
wait_for "$work/notifications" '"state":7, "serial":'
wait_for "$work/notifications" '"state":2'
dialctl makeCall to=13800138000 cid=pkg-1 >/dev/null
wait_for "$work/notifications" '"state":8, "number":"13800138000"'
dialctl hangUp >/dev/null
# Ready again: a second state 2, after the call.
for _ in $(seq 300); do
  [ "$(grep -cF '"state":2' "$work/notifications")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -cF '"state":2' "$work/notifications")" -ge 2 ] || { cat "$work/notifications"; fail "the line never came back to ready"; }

log=$(ls "$home"/data/dialhost/logs/log-0_*.log 2>/dev/null | head -1)
[ -n "$log" ] || fail "no log in the data folder"
# The robot-call mode's folder of the call, with the settings in force.
[ -n "$(find "$home/data/Calvex/Records" -path '*13800138000*' -name configs.log)" ] || fail "no conversation folder of the call"
find "$root" -newer "$root/var/lib/dpkg/status" -path '*usr/lib/dialhost/*' -printf '%P\n' | sort >"$work/after"
diff "$work/before" "$work/after" || fail "the service wrote into its program folder"
echo "package test: 1 passed, 0 failed"
