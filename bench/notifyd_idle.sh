#!/usr/bin/env bash
# What notifyd costs while it waits: a release build's notifyd on a temporary device root, with
# the updater's timed start registered for tomorrow (the usual state between two starts) and,
# second, with an event start too (the cradled mode: address events watched). Over SECONDS
# (default 60) it reports CPU time, wake-ups (voluntary context switches of all its threads) and
# resident memory (VmRSS, and VmHWM, the peak).
#
#   bench/notifyd_idle.sh [BUILD_DIR] [SECONDS]     (default build-release/, as scripts/run makes)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
seconds="${2:-60}"
notifyd="$build/bin/notifyd"
nbtool="$build/src/tools/nbtool"
[ -x "$notifyd" ] && [ -x "$nbtool" ] ||
  { echo "build $build first (cmake --build $build --target notifyd nbtool NubrelUpdate)" >&2; exit 1; }

root=$(mktemp -d /tmp/nubrel-idle-XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$root"' EXIT
export PATH="$PWD/$build/bin:$PATH"

field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
switches() {
  local total=0 n
  for task in /proc/"$pid"/task/*; do
    n=$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "$task/status")
    total=$((total + n))
  done
  echo "$total"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

measure() {
  local what="$1"
  sleep 2  # past its start-up
  local ticks0 sw0 ticks1 sw1 hz
  hz=$(getconf CLK_TCK)
  ticks0=$(cpu_ticks); sw0=$(switches)
  sleep "$seconds"
  ticks1=$(cpu_ticks); sw1=$(switches)
  printf '%-34s cpu %5d ms  wake-ups %3d  rss %5s KiB  peak %5s KiB  threads %s\n' "$what" \
    $(( (ticks1 - ticks0) * 1000 / hz )) $((sw1 - sw0)) "$(field VmRSS)" "$(field VmHWM)" \
    "$(field Threads)"
}

# Timed start only ("When network available", the default): nothing but the wall-clock timer.
"$nbtool" --root "$root" settings set checkNewInterval 1440 >/dev/null
"$nbtool" --root "$root" settings set autoUpdateType 2 >/dev/null
pid=$(sed -n 's/.*\[\([0-9]*\)\] serving device root.*/\1/p' "$root/.device/notifyd.log" | tail -1)
[ -n "$pid" ] || { echo "notifyd did not start" >&2; exit 1; }
echo "notifyd $pid over ${seconds} s, $build:"
measure "timed start only"

# The cradled mode adds the event start: netlink address events are watched, never polled.
"$nbtool" --root "$root" settings set autoUpdateType 1 >/dev/null
measure "timed and network event starts"

# An older device docks instead ("os_version = 4.21": event 9): the kernel's device events are
# watched for power supplies coming online, never polled.
"$nbtool" --root "$root" settings set autoUpdateType 0 >/dev/null
echo "os_version = 4.21" >> "$root/.device/device.conf"
"$nbtool" --root "$root" settings set autoUpdateType 1 >/dev/null
new_pid=$(sed -n 's/.*\[\([0-9]*\)\] serving device root.*/\1/p' "$root/.device/notifyd.log" | tail -1)
[ "$new_pid" = "$pid" ] || { kill "$pid" 2>/dev/null || true; pid="$new_pid"; }
grep -q "waiting for docking" "$root/.device/notifyd.log" || { echo "no docking watch" >&2; exit 1; }
measure "timed and docking event starts"
