#!/usr/bin/env bash
# Runs a command in private mount, network and process namespaces that resolve the test
# hosts (zel.test and its sub-hosts) to the loopback interface and trust a test CA made
# for this run. The application under test stays the normal build: it only sees a hosts
# file and a trust bundle, as it would on any machine.
#
#   tests/e2e/sandbox.sh CMD [ARG...]
#
# Exported inside: ZEL_SANDBOX_DIR (ca.pem, server.key, server.pem, hosts, bundle),
# NODE_EXTRA_CA_CERTS, and ZEL_SANDBOX_GATEWAY (the default route's gateway, which tests
# remove and restore to make the system report the network as gone and back). Set ZEL_SANDBOX_DIR beforehand to keep the certificates in a folder
# of your own; otherwise they live on a private in-memory file system that disappears with
# the namespace. Every process started inside ends when CMD ends. CMD starts with the
# three standard descriptors only, whatever the caller left open.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi

TEST_HOSTS=(zel.test www.zel.test app.zel.test media.zel.test other.zel.test)

if [[ -z ${ZEL_SANDBOX_INNER:-} ]]; then
  for tool in unshare ip mount openssl; do
    command -v "$tool" >/dev/null || { echo "sandbox: '$tool' is missing (see scripts/setup.sh)" >&2; exit 1; }
  done
  ns=(--mount --net --pid --fork --mount-proc --propagation private --kill-child)
  [[ $(id -u) -eq 0 ]] || ns+=(--map-root-user)
  if ! probe=$(unshare "${ns[@]}" true 2>&1); then
    echo "sandbox: cannot create private namespaces (unshare refused: ${probe:-no reason given})." >&2
    echo "sandbox: the end-to-end tests need root or unprivileged user namespaces." >&2
    exit 1
  fi
  ZEL_SANDBOX_INNER=1 exec unshare "${ns[@]}" "$0" "$@"
fi
unset ZEL_SANDBOX_INNER

# Without an IPv4 address other than 127.0.0.1 the C library's address-configuration check
# decides that the machine has no IPv4 at all, and per-family name lookups then fail.
ip link set lo up
ip addr add 127.0.0.2/8 dev lo

# A default route makes the namespace look connected to the engine's network monitor
# (navigator.onLine, the online and offline events); tests take it away and put it back.
# It leads into a link whose far end never answers, so nothing leaves the namespace.
if ip link add zel-net type veth peer name zel-peer 2>/dev/null; then
  ip link set zel-peer up
  ip addr add 10.213.0.1/30 dev zel-net
  ip link set zel-net up
  ip route add default via 10.213.0.2
  export ZEL_SANDBOX_GATEWAY=10.213.0.2
else
  echo "sandbox: no virtual link available; the namespace will look offline" >&2
fi

if [[ -n ${ZEL_SANDBOX_DIR:-} ]]; then
  dir=$ZEL_SANDBOX_DIR
  mkdir -p "$dir"
else
  dir=$(mktemp -d /tmp/zel-sandbox.XXXXXX)
  mount -t tmpfs -o mode=700,size=16m zel-sandbox "$dir"
  trap 'umount "$dir" 2>/dev/null; rmdir "$dir" 2>/dev/null || true' EXIT
fi
dir=$(cd "$dir" && pwd)

certs_fresh() {
  [[ -s $dir/ca.pem && -s $dir/server.key && -s $dir/server.pem ]] &&
    openssl x509 -in "$dir/server.pem" -noout -checkend 3600 >/dev/null 2>&1
}

if ! certs_fresh; then
  (
    umask 077
    cd "$dir"
    ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 30 -subj "/CN=ZEL Connect test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=zel.test" 2>/dev/null
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=DNS:zel.test,DNS:*.zel.test" \
      "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
      -extfile server.ext -out server.pem 2>/dev/null
    # Nothing may sign another certificate once this run's leaf exists.
    rm -f ca.key ca.srl server.csr server.ext
    chmod 644 ca.pem server.pem
  )
fi

system_bundle=/etc/ssl/certs/ca-certificates.crt
if [[ ! -f $system_bundle ]]; then
  echo "sandbox: $system_bundle is missing (install ca-certificates)" >&2
  exit 1
fi
cat "$system_bundle" "$dir/ca.pem" >"$dir/bundle.crt"
mount --bind "$dir/bundle.crt" "$system_bundle"

{
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n'
  printf '127.0.0.1\t%s\n' "${TEST_HOSTS[*]}"
} >"$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

# Names missing from the hosts file fail at once: the only name server is a closed port.
if [[ -e /etc/resolv.conf ]]; then
  printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"$dir/resolv.conf"
  mount --bind "$dir/resolv.conf" /etc/resolv.conf
fi

# A headless run starts its own X servers; a private socket folder keeps them apart from
# any server on the machine. With a display of the user's, its sockets stay reachable.
if [[ -z ${DISPLAY:-} ]]; then
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777,size=1m zel-x11 /tmp/.X11-unix
fi

export ZEL_SANDBOX_DIR=$dir
export NODE_EXTRA_CA_CERTS=$dir/ca.pem
export ZEL_IN_SANDBOX=1

# Programs started here begin as a start from the desktop does, with the three standard
# descriptors only: a descriptor whoever ran this left open for its children would
# otherwise reach every application under test, and make a fresh start differ from a
# restart, which closes everything above the three. The shell's own descriptors close at
# exec and stay.
for entry in /proc/$BASHPID/fd/*; do
  fd=${entry##*/}
  [[ $fd =~ ^[0-9]+$ ]] && ((fd > 2)) || continue
  flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$BASHPID/fdinfo/$fd" 2>/dev/null) || continue
  [[ $flags =~ ^[0-7]+$ ]] || continue # gone already: the listing's own descriptor
  ((8#$flags & 8#2000000)) && continue  # O_CLOEXEC
  eval "exec $fd>&-"
done

# Not exec: the trap above must still release the certificate folder.
status=0
"$@" || status=$?
exit "$status"
