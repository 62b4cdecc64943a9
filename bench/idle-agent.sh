#!/usr/bin/env bash
# What the registered agent costs while idle in its service loop. Sets up what the agent
# needs of its own (a storage root, LibPath with the stand-in engine, the action-site
# masthead signed for the lab), runs the lab server (demo/lab_server.py) on 127.0.0.1 and
# starts VYRClient in the foreground against it (debug trace off). Once the agent has
# registered and sent its first report it is left to settle, then measured over the
# given seconds: CPU time of all its threads (/proc/PID/task/*/schedstat), wakeups (the
# threads' context switches in /proc/PID/task/*/status), resident size (VmRSS) and
# proportional set size (/proc/PID/smaps_rollup). When cf-execd is installed it is
# measured the same way as the peer. Each figure is printed beside its goal and which way
# is better. Not a test; run it by hand, on a Release build for figures that count:
#     bench/idle-agent.sh [path/to/VYRClient] [seconds, default 60]
# The build tree is the one the agent was built in (VYR_BUILD_DIR, default build/); the
# stand-in engine and the test trust anchor are built there when missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
agent=${1:-${VYR_BUILD_DIR:-$top/build}/VYRClient/VYRClient}
seconds=${2:-60}
settle=5
cRegisterWait=120 # seconds for the registration and the first report
# The goals: CPU share of one core (per cent) and proportional set size (KiB).
cGoalCpuPercent=0.05
cGoalPssKiB=4096
[ -x "$agent" ] || { echo "no agent program at $agent (build the tree first)" >&2; exit 1; }
agent=$(cd "$(dirname "$agent")" && pwd)/$(basename "$agent")
build=$(cd "$(dirname "$agent")/.." && pwd)
engine=$build/stand-ins/engine/libEngine.so
anchor=$build/Platform/Universe/OpenSSL/TestTrustAnchor.der
if [ ! -f "$engine" ] || [ ! -f "$anchor" ]; then
  echo "building the stand-in engine and the test trust anchor in $build" >&2
  cmake --build "$build" --target Engine MastheadTestFixtures > /dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-idle.XXXXXX")
chmod 755 "$work"
pid=
server_pid=
peer_pid=
stop() { # pid
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$pid"
  stop "$peer_pid"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

storage=$work/root
mkdir -p "$storage/VYRLib" "$work/lab-root" "$work/lab-log"
chmod 755 "$storage" "$storage/VYRLib"
cp "$engine" "$storage/VYRLib/libEngine.so"
chmod 755 "$storage/VYRLib/libEngine.so"

python3 "$top/demo/lab_server.py" "$work/lab-root" "$work/lab-log" > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/server.out" ] && break
  sleep 0.1
done
read -r port udp_port < "$work/server.out" || { cat "$work/server.err" >&2; exit 1; }
# The lab's site without its action: an agent that runs one, or evaluates its analysis
# every few seconds, is not idle.
python3 "$top/demo/make_lab_site.py" "$build" "http://127.0.0.1:$port" "$work/fixtures" "$work/lab-root" \
  --no-action > /dev/null

cat > "$work/VYRClient.config" <<EOF
[Software\\Vantir\\MarvenClient\\GlobalOptions]
StoragePath = $storage
LibPath = $storage/VYRLib
ListenPort = $udp_port
EOF

# The lab's action ends in "restart": as in demo/run, the system commands go to a recorder,
# nobody is logged in and no X display is seen, so the machine is never restarted or warned.
recorder="python3 $top/tests/TestSupport/command_recorder.py $work/system-commands.jsonl $work/nologin"
: > "$work/utmp"
VYRClientConfigPath="$work/VYRClient.config" VYRClientActionMastheadPath="$work/fixtures/action-site.mh" \
  VYRClientClockRecordPath="$work/clock" \
  VYRClientRestartCommand="$recorder restart -r now" VYRClientShutdownCommand="$recorder shutdown -h now" \
  VYRClientBroadcastCommand="$recorder broadcast" VYRClientNoLoginFile="$work/nologin" \
  VYRClientUtmpPath="$work/utmp" VYRClientXSocketFolder="$work/no-x-sockets" \
  VYRClientPromptProgramPath="$work/no-prompt-program" \
  "$agent" -NoService > "$work/agent.out" 2> "$work/agent.err" &
pid=$!
registered=false
for _ in $(seq $((cRegisterWait * 10))); do
  kill -0 "$pid" 2>/dev/null || break
  if [ -s "$work/lab-log/registrations.log" ] && [ -n "$(ls "$work/lab-log/reports" 2>/dev/null | grep '\.head$')" ]; then
    registered=true
    break
  fi
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || { echo "the agent ended during start-up" >&2; cat "$work/agent.err" >&2; exit 1; }
$registered || { echo "the agent did not register and report within $cRegisterWait s" >&2; exit 1; }
sleep "$settle"

# The first field of each thread's schedstat: nanoseconds on a CPU.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }
# Voluntary and involuntary context switches of every thread: each is a wakeup.
switches() { awk '/ctxt_switches:/ { sum += $2 } END { printf "%.0f\n", sum }' /proc/"$1"/task/*/status; }
# Measures a process over the seconds: "CPU-ns SWITCHES RSS-KiB PSS-KiB".
measure() { # pid
  local cpu0 sw0 cpu1 sw1 rss pss
  cpu0=$(cpu_ns "$1")
  sw0=$(switches "$1")
  sleep "$seconds"
  cpu1=$(cpu_ns "$1")
  sw1=$(switches "$1")
  rss=$(awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status)
  pss=$(awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup)
  echo "$((cpu1 - cpu0)) $((sw1 - sw0)) $rss $pss"
}

read -r cpu sw rss pss < <(measure "$pid")
kill -0 "$pid" 2>/dev/null || { echo "the agent ended while measured" >&2; exit 1; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=

# The peer: the configuration agent's executor daemon, idle in the foreground on a
# policy of its own whose schedule never comes due, so that it runs no agent.
peer=""
if command -v cf-execd > /dev/null; then
  mkdir "$work/peer"
  cat > "$work/peer/promises.cf" <<'EOF'
body common control
{
  bundlesequence => { "idle" };
}
body executor control
{
  schedule => { "vyr_bench_never" };
}
bundle agent idle
{
}
EOF
  chmod 600 "$work/peer/promises.cf"
  cf-execd --no-fork -f "$work/peer/promises.cf" > "$work/peer.out" 2>&1 &
  peer_pid=$!
  sleep "$settle"
  if kill -0 "$peer_pid" 2>/dev/null; then
    read -r peer_cpu peer_sw peer_rss peer_pss < <(measure "$peer_pid")
    peer=yes
  else
    echo "cf-execd ended during start-up (its output: $(head -c 300 "$work/peer.out"))" >&2
  fi
  stop "$peer_pid"
  peer_pid=
fi

awk -v s="$seconds" -v ns="$cpu" -v sw="$sw" -v rss="$rss" -v pss="$pss" -v status="$status" \
  -v peer="$peer" -v pns="${peer_cpu:-0}" -v psw="${peer_sw:-0}" -v prss="${peer_rss:-0}" -v ppss="${peer_pss:-0}" \
  -v gcpu="$cGoalCpuPercent" -v gpss="$cGoalPssKiB" 'BEGIN {
  cpu = 100 * ns / 1e9 / s; pcpu = 100 * pns / 1e9 / s
  cpuVerdict = cpu <= gcpu ? "met" : "missed"
  pssVerdict = pss < gpss ? "met" : "missed"
  printf "idle agent, registered, lab server live, over %d s:\n", s
  printf "  CPU      %8.4f %% of one core   goal <= %.2f %%, lower is better: %s\n", cpu, gcpu, cpuVerdict
  printf "  wakeups  %8.2f /s               no goal, lower is better\n", sw / s
  printf "  RSS      %8.2f MiB              no goal, lower is better\n", rss / 1024
  printf "  PSS      %8.2f MiB              goal < %.0f MiB, lower is better: %s\n", pss / 1024, gpss / 1024, pssVerdict
  if (peer != "") {
    # Ratios first: a ">" inside a printf would redirect it.
    rcpu = pns > 0 ? sprintf("%.2f", ns / pns) : "-"
    rsw = psw > 0 ? sprintf("%.2f", sw / psw) : "-"
    rrss = prss > 0 ? sprintf("%.2f", rss / prss) : "-"
    rpss = ppss > 0 ? sprintf("%.2f", pss / ppss) : "-"
    printf "peer cf-execd --no-fork, idle on a policy that runs nothing, over %d s (ours/peer, lower is better):\n", s
    printf "  CPU      %8.4f %% of one core   ours/peer %s\n", pcpu, rcpu
    printf "  wakeups  %8.2f /s               ours/peer %s\n", psw / s, rsw
    printf "  RSS      %8.2f MiB              ours/peer %s\n", prss / 1024, rrss
    printf "  PSS      %8.2f MiB              ours/peer %s\n", ppss / 1024, rpss
  } else {
    printf "peer: cf-execd is not installed; no peer figures\n"
  }
  printf "exit %d after SIGTERM\n", status
}'
