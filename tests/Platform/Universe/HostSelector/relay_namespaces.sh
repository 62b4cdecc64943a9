#!/usr/bin/env bash
# Runs a command in the agent's network namespace of a small routed network of its own:
#
#   agent 198.18.1.2 ---- 198.18.1.1 router 198.18.2.1 ---- 198.18.2.2 far relay
#   agent 198.18.3.2 ---- 198.18.3.1 near relay
#
# The router forwards and reports 198.18.9.9 unreachable. Four namespaces joined by veth
# pairs made inside them, none linked to the host's; all are removed when the script
# ends, however it ends short of SIGKILL, and leftovers of killed runs are removed at the
# next start. Exit status: the command's, or 77 when the namespaces cannot be made.
#
#   relay_namespaces.sh COMMAND [ARGUMENT...]
set -u

cPrefix=vyr-relays
cCommandSeconds=60

prefix="$cPrefix-$$"
agent=$prefix-agent
router=$prefix-router
near=$prefix-near
far=$prefix-far

cleanup() {
  for ns in "$agent" "$router" "$near" "$far"; do
    ip netns delete "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 129' HUP INT TERM

command -v ip >/dev/null || { echo "no ip command (iproute2)" >&2; exit 77; }

# Namespaces of runs whose process is gone.
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$cPrefix-[0-9]*-"); do
  pid=${ns#"$cPrefix-"}
  pid=${pid%%-*}
  kill -0 "$pid" 2>/dev/null || ip netns delete "$ns" 2>/dev/null
done

setup() {
  set -e
  for ns in "$agent" "$router" "$near" "$far"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip -n "$agent" link add a1 type veth peer name r1 netns "$router"
  ip -n "$agent" link add a3 type veth peer name n3 netns "$near"
  ip -n "$router" link add r2 type veth peer name f2 netns "$far"
  ip -n "$agent" address add 198.18.1.2/24 dev a1
  ip -n "$agent" address add 198.18.3.2/24 dev a3
  ip -n "$router" address add 198.18.1.1/24 dev r1
  ip -n "$router" address add 198.18.2.1/24 dev r2
  ip -n "$near" address add 198.18.3.1/24 dev n3
  ip -n "$far" address add 198.18.2.2/24 dev f2
  ip -n "$agent" link set a1 up
  ip -n "$agent" link set a3 up
  ip -n "$router" link set r1 up
  ip -n "$router" link set r2 up
  ip -n "$near" link set n3 up
  ip -n "$far" link set f2 up
  ip -n "$agent" route add default via 198.18.1.1
  ip -n "$far" route add default via 198.18.2.1
  ip netns exec "$router" sh -c "echo 1 > /proc/sys/net/ipv4/ip_forward"
  ip -n "$router" route add unreachable 198.18.9.9
  set +e
}

if ! (setup); then
  echo "cannot make the network namespaces" >&2
  exit 77
fi

ip netns exec "$agent" env VYR_RELAY_NAMESPACE_AGENT=1 timeout "$cCommandSeconds" "$@"
