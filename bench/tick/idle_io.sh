#!/bin/sh
# What the real program costs while it sits idle: starts build/arkwell on a
# temporary data folder with TASKS tasks (default 100; none of them due),
# waits for it to settle, then reads its own counters over SECONDS (default
# 60): bytes written to the device (/proc/PID/io write_bytes) and CPU time
# (/proc/PID/stat utime + stime). Targets: no bytes written; below 0.1 % of one
# core with 100 tasks and below 0.3 % with 1000.
#
# Usage: bench/tick/idle_io.sh [TASKS] [SECONDS]   (from the source folder, after a build)
set -eu
tasks=${1:-100}
seconds=${2:-60}
here=$(cd "$(dirname "$0")/../.." && pwd)
program="$here/build/arkwell"
[ -x "$program" ] || { echo "build the program first: $program" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"

# Base.dat: daily tasks at 23:59:59 that are not due during the measurement
# unless it runs over that second, as CP1251 text with every byte XORed with 0x5A.
python3 - "$work/home/Base.dat" "$tasks" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
lines = []
for i in range(count):
    name = "Task %04d" % i
    lines += ["[%s]" % name, "Type=1", "Level=0", "Password=", "Done=Не выполнено", "DateDone=",
              "EveryDay=23:59:59", "TypeOutput=0", "OutPutDir=/nonexistent", ""]
    lines += ["[Files%s]" % name] + ["%d=/nonexistent/folder %d" % (k, k) for k in range(1, 6)]
    lines += ["Count=5", "", "[Mask%s]" % name] + ["%d=*.doc,*.xls" % k for k in range(1, 6)] + [""]
data = "".join(l + "\r\n" for l in lines).encode("cp1251")
open(path, "wb").write(bytes(b ^ 0x5A for b in data))
PY

ARKWELL_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
ARKWELL_AUTOSTART_DIR="$work/config/autostart" QT_QPA_PLATFORM=offscreen \
  "$program" >/dev/null 2>&1 &
pid=$!
sleep 5  # start-up and the first ticks (which may settle the files once)

ticks_per_second=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
written() { awk '/^write_bytes:/ {print $2}' "/proc/$pid/io"; }
cpu0=$(cpu); w0=$(written); t0=$(date +%s.%N)
sleep "$seconds"
cpu1=$(cpu); w1=$(written); t1=$(date +%s.%N)

awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$w0" -v w1="$w1" -v t0="$t0" -v t1="$t1" \
    -v hz="$ticks_per_second" -v tasks="$tasks" 'BEGIN {
  wall = t1 - t0; cpu = (c1 - c0) / hz
  printf "idle program, %d tasks, %.1f s: %d bytes written, cpu %.3f s = %.3f %% of one core\n",
         tasks, wall, w1 - w0, cpu, 100 * cpu / wall
}'
