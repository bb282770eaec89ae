#!/usr/bin/env bash
# Runs a command in a private network namespace with only a loopback interface, so tests
# that listen on fixed ports (the helper's 4488-4496) never meet anything else on the
# machine, nor each other; and in a process namespace of its own, so tests that look
# through /proc see only their own processes, and none outlives the command.
set -euo pipefail
if [[ -z ${ZEL_NETNS_INNER:-} ]]; then
  ns=(--net --pid --fork --mount --mount-proc --propagation private --kill-child)
  [[ $(id -u) -eq 0 ]] || ns+=(--map-root-user)
  ZEL_NETNS_INNER=1 exec unshare "${ns[@]}" "$0" "$@"
fi
unset ZEL_NETNS_INNER
ip link set lo up
# Without a second IPv4 address the C library's address-configuration check decides the
# machine has no IPv4, and per-family name lookups fail.
ip addr add 127.0.0.2/8 dev lo
exec "$@"
