#!/usr/bin/env bash
# What the agent costs while idle: starts VYRClient in the foreground with a storage root,
# settings and a free listen port of its own (debug trace off), lets it settle for 5 s,
# takes the CPU time of all its threads over a minute from /proc/PID/task/*/schedstat,
# reads its resident and peak memory from /proc/PID/status, and stops it with SIGTERM.
# Not a test; run it by hand:
#     bench/idle-agent.sh [path/to/VYRClient] [seconds, default 60]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
agent=${1:-${VYR_BUILD_DIR:-$top/build}/VYRClient/VYRClient}
seconds=${2:-60}
settle=5
[ -x "$agent" ] || { echo "no agent program at $agent (build the tree first)" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 0))
print(s.getsockname()[1])')
mkdir "$work/root"
cat > "$work/VYRClient.config" <<EOF
[Software\\Vantir\\MarvenClient\\GlobalOptions]
StoragePath = $work/root
ListenPort = $port
EOF

VYRClientConfigPath="$work/VYRClient.config" "$agent" -NoService &
pid=$!
sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the agent ended during start-up" >&2; exit 1; }

# The first field of each thread's schedstat: nanoseconds on a CPU.
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }
before=$(cpu_ns)
sleep "$seconds"
after=$(cpu_ns)
rss_kib=$(awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status)
hwm_kib=$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=

awk -v ns="$((after - before))" -v s="$seconds" -v rss="$rss_kib" -v hwm="$hwm_kib" -v status="$status" 'BEGIN {
  cpu = ns / 1e9
  printf "CPU    %.4f s in %d s: %.4f %% of a core    (limit 0.1 %%)\n", cpu, s, 100 * cpu / s
  printf "memory %.2f MiB resident, %.2f MiB peak    (limit 8 MiB)\n", rss / 1024, hwm / 1024
  printf "exit   %d after SIGTERM\n", status
}'
