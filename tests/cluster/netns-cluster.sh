#!/usr/bin/env bash
# A cluster of test hosts on one machine: each host a network namespace of
# its own (and a UTS namespace, so that it has a host name of its own), all
# joined by a bridge that lives in a further namespace, each host's processes
# in a memory cgroup with a limit where the kernel has one. Open MPI starts
# its daemons on the hosts through netns-rsh (its plm_rsh_agent), and talks
# TCP only, on the cluster's network alone. No traffic leaves the cluster's
# namespaces: the machine's own network is never configured or used.
#
# Usage (as root):
#   netns-cluster.sh up [HOSTS]      make HOSTS hosts (default 4), after
#                                    removing any left from an earlier run
#   netns-cluster.sh down            remove every host, link and cgroup
#   netns-cluster.sh exec K CMD...   run CMD on host K (1 .. HOSTS)
#   netns-cluster.sh mpirun ARGS...  Open MPI's mpirun on host 1, launching
#                                    onto every host, one process per host in turn
#   netns-cluster.sh run CMD...      up, CMD with MRMR_MPI_LAUNCHER set to
#                                    this script's mpirun and
#                                    MRMR_CLUSTER_SCRIPT to this script (and
#                                    MRMR_CLUSTER_MEMORY_LIMIT to a host's
#                                    limit in bytes, when there is one), down
#                                    (also when CMD fails or is stopped)
#   netns-cluster.sh link K up|down  bring host K's link up or down
#   netns-cluster.sh kill K NAME     kill -9 the processes named NAME on host K
#   netns-cluster.sh delay MS JITTER delay every host's link by MS ms, give
#                                    or take JITTER, each way (vde_switch and
#                                    wirefilter; until down)
#   netns-cluster.sh address K       host K's address
#   netns-cluster.sh hosts           the number of hosts up (0 for none)
# Environment: MRMR_CLUSTER_MEMORY, each host's memory limit (default 4G;
# "none" for none); MRMR_CLUSTER_SLOTS, processes per host before mpirun
# counts a host as full (default 2; it oversubscribes past that);
# MRMR_CLUSTER_CPUS_PER_HOST=C, when set, gives host K the C CPUs from
# (K - 1) * C on (modulo the machine's), so that hosts do not share CPUs;
# MRMR_CLUSTER_NAME, the prefix of the cluster's namespaces, cgroups and
# state (default mrmrc, at most 8 characters), so that two clusters can be up
# at once under different names.
# Exit status 77 when the machine cannot make namespaces (not root, no ip).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${MRMR_CLUSTER_NAME:-mrmrc}
case $prefix in
  ''|*[!a-z0-9]*) echo "netns-cluster: MRMR_CLUSTER_NAME takes lower-case letters and digits" >&2; exit 2 ;;
esac
[ "${#prefix}" -le 8 ] || { echo "netns-cluster: MRMR_CLUSTER_NAME has at most 8 characters" >&2; exit 2; }
switch=$prefix-sw
net=10.213.7
state=/run/$prefix
memory_limit=${MRMR_CLUSTER_MEMORY:-4G}
slots=${MRMR_CLUSTER_SLOTS:-2}

host_ns() { echo "$prefix-h$1"; }
address() { echo "$net.$1"; }

# The memory cgroups: under cgroup v2's root where it holds the memory
# controller, else under v1's memory hierarchy; none when there is neither.
# Inside a host, ip netns exec has mounted a sysfs of the host's own,
# without the cgroup file systems, so up binds the hierarchy to the state
# folder, where every host sees it.
cgroup_hierarchy() {
  if [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw memory /sys/fs/cgroup/cgroup.controllers; then
    echo /sys/fs/cgroup
  elif [ -f /sys/fs/cgroup/memory/cgroup.procs ]; then
    echo /sys/fs/cgroup/memory
  fi
}

# Host K's cgroup, empty when there is none.
cgroup_dir() {
  [ ! -f "$state/cgroups/cgroup.procs" ] || echo "$state/cgroups/$prefix-h$1"
}

hosts_made() {
  if [ -f "$state/hosts" ]; then cat "$state/hosts"; else echo 0; fi
}

can_run() {
  [ "$(id -u)" = 0 ] && command -v ip >/dev/null && ip netns list >/dev/null 2>&1
}

# Ends the processes that run in one of our namespaces (they are ours: only
# this script starts processes there), then removes the namespaces, the
# cgroups and the state. Bounded: a process that does not go after SIGKILL
# within 5 s is reported, and the namespace is removed all the same.
down() {
  local ns pids tries k dir
  for ns in $(ip netns list | awk -v p="^$prefix-" '$1 ~ p { print $1 }'); do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    if [ -n "$pids" ]; then
      # shellcheck disable=SC2086
      kill -KILL $pids 2>/dev/null || true
      for tries in $(seq 50); do
        [ -z "$(ip netns pids "$ns" 2>/dev/null || true)" ] && break
        sleep 0.1
      done
    fi
    ip netns delete "$ns" 2>/dev/null || echo "netns-cluster: cannot remove $ns" >&2
  done
  # A bind left by a run that stopped half-way is found again.
  [ -f "$state/cgroups/cgroup.procs" ] || { mkdir -p "$state/cgroups" && bind_cgroups; }
  for k in $(seq 64); do
    dir=$(cgroup_dir "$k")
    [ -n "$dir" ] && [ -d "$dir" ] || continue
    for tries in $(seq 50); do
      rmdir "$dir" 2>/dev/null && break
      # shellcheck disable=SC2046
      kill -KILL $(cat "$dir/cgroup.procs" 2>/dev/null) 2>/dev/null || true
      sleep 0.1
    done
    [ ! -d "$dir" ] || echo "netns-cluster: cannot remove $dir" >&2
  done
  for tries in 1 2 3; do mountpoint -q "$state/cgroups" && umount "$state/cgroups"; done
  rm -rf "$state"/vde-*
  rm -f "$state/hosts" "$state/hostfile"
  rmdir "$state/cgroups" "$state" 2>/dev/null || true
}

bind_cgroups() {
  local hierarchy
  hierarchy=$(cgroup_hierarchy)
  [ -z "$hierarchy" ] || mount --bind "$hierarchy" "$state/cgroups"
}

up() {
  local hosts=${1:-4} k ns dir
  [ "$hosts" -ge 1 ] && [ "$hosts" -le 64 ] || { echo "netns-cluster: 1 to 64 hosts" >&2; exit 2; }
  down
  trap 'down' ERR
  mkdir -p "$state/cgroups"
  bind_cgroups
  ip netns add "$switch"
  ip -n "$switch" link set lo up
  ip -n "$switch" link add br0 type bridge
  ip -n "$switch" link set br0 up
  for k in $(seq "$hosts"); do
    ns=$(host_ns "$k")
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$ns" link add eth0 type veth peer name "h$k" netns "$switch"
    ip -n "$ns" addr add "$(address "$k")/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$switch" link set "h$k" master br0
    ip -n "$switch" link set "h$k" up
    dir=$(cgroup_dir "$k")
    if [ -n "$dir" ]; then
      # cgroup v2 gives a child the memory files only once the parent hands
      # the controller down.
      [ ! -f "$state/cgroups/cgroup.subtree_control" ] ||
        echo +memory >"$state/cgroups/cgroup.subtree_control" 2>/dev/null || true
      mkdir -p "$dir"
      if [ "$memory_limit" = none ]; then
        :
      elif [ -f "$dir/memory.max" ]; then
        echo "$memory_limit" >"$dir/memory.max"
        [ ! -f "$dir/memory.swap.max" ] || echo 0 >"$dir/memory.swap.max"
      elif [ -f "$dir/memory.limit_in_bytes" ]; then
        echo "$memory_limit" >"$dir/memory.limit_in_bytes"
        [ ! -f "$dir/memory.memsw.limit_in_bytes" ] ||
          echo "$memory_limit" >"$dir/memory.memsw.limit_in_bytes" 2>/dev/null || true
      else
        echo "netns-cluster: the kernel gives host $k's cgroup no memory limit" >&2
      fi
    fi
  done
  [ -n "$(cgroup_dir 1)" ] || echo "netns-cluster: no memory cgroup here; the hosts have no memory limit" >&2
  # Every host knows every other's hardware address, so that no step waits
  # on ARP.
  local j mac
  for j in $(seq "$hosts"); do
    mac=$(ip -n "$(host_ns "$j")" -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
    for k in $(seq "$hosts"); do
      [ "$j" = "$k" ] || ip -n "$(host_ns "$k")" neigh replace "$(address "$j")" lladdr "$mac" dev eth0 nud permanent
    done
  done
  : >"$state/hostfile"
  for k in $(seq "$hosts"); do echo "$(address "$k") slots=$slots" >>"$state/hostfile"; done
  echo "$hosts" >"$state/hosts"
  trap - ERR
}

# Runs a command on host K: in its network namespace, in a UTS namespace
# named after it, in its cgroup.
on_host() {
  local k=$1 dir
  shift
  [ "$k" -ge 1 ] && [ "$k" -le "$(hosts_made)" ] || { echo "netns-cluster: no host $k" >&2; exit 2; }
  dir=$(cgroup_dir "$k")
  [ -z "$dir" ] || echo $$ >"$dir/cgroup.procs"
  local per_host=${MRMR_CLUSTER_CPUS_PER_HOST:-} cpus first j
  if [ -n "$per_host" ]; then
    first=$(((k - 1) * per_host))
    cpus=$((first % $(nproc --all)))
    for j in $(seq $((first + 1)) $((first + per_host - 1))); do cpus=$cpus,$((j % $(nproc --all))); done
    taskset -pc "$cpus" $$ >/dev/null
  fi
  exec ip netns exec "$(host_ns "$k")" unshare --uts sh -c 'hostname "$0" && exec "$@"' "$(host_ns "$k")" "$@"
}

# Host K's link, from the bridge, through a tap A on a bridge of its own, a
# VDE hub on A, a wirefilter that delays what passes, and a tap B on the
# bridge: both ways delayed. The daemons run in the bridge's namespace, so
# down ends them with it.
delay_links() {
  local ms=$1 jitter=$2 k dir
  command -v vde_switch >/dev/null && command -v wirefilter >/dev/null ||
    { echo "netns-cluster: delay needs vde_switch and wirefilter (vde-switch, vde-wirefilter)" >&2; exit 2; }
  for k in $(seq "$(hosts_made)"); do
    dir=$state/vde-$k
    [ ! -e "$dir" ] || { echo "netns-cluster: host $k's link is delayed already" >&2; exit 2; }
    mkdir -p "$dir"
    ip -n "$switch" link add "br$k" type bridge
    ip -n "$switch" link set "br$k" up
    ip -n "$switch" link set "h$k" nomaster
    ip -n "$switch" link set "h$k" master "br$k"
    ip -n "$switch" tuntap add dev "a$k" mode tap
    ip -n "$switch" link set "a$k" master "br$k" up
    ip -n "$switch" tuntap add dev "b$k" mode tap
    ip -n "$switch" link set "b$k" master br0 up
    ip netns exec "$switch" vde_switch --daemon --hub --tap "a$k" --sock "$dir/switch" \
      </dev/null >"$dir/switch.log" 2>&1
    ip netns exec "$switch" setsid -f sh -c \
      "sleep infinity | wirefilter -v '$dir/switch:tap://b$k' -d $ms+$jitter" \
      </dev/null >"$dir/wirefilter.log" 2>&1
  done
}

run_mpirun() {
  [ "$(hosts_made)" -ge 1 ] || { echo "netns-cluster: no cluster is up" >&2; exit 2; }
  on_host 1 env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    mpirun --hostfile "$state/hostfile" --map-by node --oversubscribe \
    --mca plm_rsh_agent "$here/netns-rsh" --mca plm_rsh_no_tree_spawn 1 \
    --mca btl tcp,self --mca btl_tcp_if_include "$net.0/24" --mca oob_tcp_if_include "$net.0/24" \
    --mca pml ob1 --mca osc ^ucx --mca mtl ^ofi,psm,psm2 \
    "$@"
}

# The whole script is read before anything runs (main on the last line),
# so that a script changed during a run does not change that run.
main() {
  case "${1:-}" in
    up | down | run) can_run || { echo "netns-cluster: needs root and ip netns" >&2; exit 77; } ;;
  esac

  case "${1:-}" in
    up) up "${2:-4}" ;;
    down) down ;;
    exec) shift; on_host "$@" ;;
    mpirun) shift; run_mpirun "$@" ;;
    address) address "$2" ;;
    delay) delay_links "$2" "${3:-0}" ;;
    hosts) hosts_made ;;
    link)
      [ "$3" = up ] || [ "$3" = down ] || { echo "netns-cluster: link K up|down" >&2; exit 2; }
      ip -n "$switch" link set "h$2" "$3"
      ;;
    kill)
      for pid in $(ip netns pids "$(host_ns "$2")"); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$3" ] || kill -KILL "$pid" 2>/dev/null || true
      done
      ;;
    run)
      shift
      trap 'down' EXIT
      trap 'exit 143' TERM INT HUP
      up "${MRMR_CLUSTER_HOSTS:-4}"
      limit=
      if [ "$memory_limit" != none ] && dir=$(cgroup_dir 1) && [ -n "$dir" ]; then
        limit=$(cat "$dir/memory.max" 2>/dev/null || cat "$dir/memory.limit_in_bytes" 2>/dev/null || true)
      fi
      MRMR_CLUSTER_MEMORY_LIMIT=$limit MRMR_MPI_LAUNCHER="$here/netns-cluster.sh mpirun" MRMR_CLUSTER_SCRIPT="$here/netns-cluster.sh" "$@"
      ;;
    *)
      sed -n '/^# Usage/,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' >&2
      exit 2
      ;;
  esac
}

main "$@"; exit
