#!/usr/bin/env bash
# Runs a test binary in a client network namespace next to a host namespace
# that has no IPv4 address at all: only IPv6 addresses on the veth link to the
# client, each answering echo requests after its own delay, and an FTP server.
# The binary sees the name ULZ_V6_NAME through a hosts file of its own (a
# private mount namespace), and finds in:
#   ULZ_V6_NAME          a name whose only address is ULZ_V6_HOST_20
#   ULZ_V6_HOST_20, _30, _40   IPv6 addresses answering after 20, 30 and 40 ms
#   ULZ_FTP_ROOT         the folder the FTP server offers: fic1M (1 MiB)
#   ULZ_FTP_PORT         the FTP server's port, on ULZ_V6_HOST_20
#   ULZ_FTP_IF           the client's end of the link, for the connection analysis
#   ULZ_DOWN_RATE, ULZ_UP_RATE  the shaped rates towards and from the client, bytes/s
# Everything goes afterwards, whatever happened.
#
# usage: run_ipv6_system.sh TEST_BINARY [TEST ARGS...]
# The responder is $ULZ_RESPONDER. Exits 77 (skipped) without root,
# namespaces, tc or Debian's pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -ge 1 ]] || { sed -n '15p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
binary=$(realpath "$1")
shift
[[ -x $binary ]] || { echo "not an executable: $binary" >&2; exit 2; }
[[ -x ${ULZ_RESPONDER:-} ]] || { echo "ULZ_RESPONDER does not name the responder" >&2; exit 2; }
if ! ulz_netns_available; then
    echo "SKIP: these tests need root and working network namespaces (ip netns)" >&2
    exit 77
fi
command -v tc >/dev/null || { echo "SKIP: iproute2's tc is not installed" >&2; exit 77; }
command -v unshare >/dev/null || { echo "SKIP: util-linux's unshare is not installed" >&2; exit 77; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "SKIP: Debian's python3-pyftpdlib is not installed" >&2; exit 77; }

ulz_netns_begin
ulz_netns_create client
ulz_netns_create v6host
client=$(ulz_netns_name client)
host=$(ulz_netns_name v6host)
net=fd00:213:6
# The link carries IPv6 alone; nodad: the addresses serve at once, without
# the second of duplicate address detection.
ip -n "$client" link add v1-v6host type veth peer name v1-client netns "$host" ||
    ulz_netns_fail "veth between $client and $host"
ip -n "$client" addr add "$net::1/64" dev v1-v6host nodad || ulz_netns_fail "address in $client"
for last in 2 3 4; do
    ip -n "$host" addr add "$net::$last/64" dev v1-client nodad || ulz_netns_fail "address in $host"
done
{ ip -n "$client" link set v1-v6host up && ip -n "$host" link set v1-client up; } ||
    ulz_netns_fail "link up"
# Not even the loopback's IPv4 address is left in the host namespace.
ip -n "$host" addr del 127.0.0.1/8 dev lo || ulz_netns_fail "loopback IPv4 in $host"
if ip -n "$host" -4 addr show | grep -q inet; then ulz_netns_fail "$host still has IPv4"; fi

# 2 Mbit/s towards the client, 512 kbit/s back, as in the FTP system test.
ulz_netns_shape client v6host 1 2mbit 512kbit

index=2
for delay in 20 30 40; do
    ulz_netns_start_responder v6host "$delay" --address "$net::$index"
    export "ULZ_V6_HOST_$delay=$net::$index"
    index=$((index + 1))
done

root="$ULZ_NETNS_TMP/ftp"
mkdir -p "$root"
head -c 1048576 /dev/urandom >"$root/fic1M"
ready="$ULZ_NETNS_TMP/ftp-ready"
ip netns exec "$host" /usr/bin/python3 "$here/../support/ftp_server.py" --dir "$root" \
    --address "$net::2" --port 2121 --ready-file "$ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do
    [[ -s $ready ]] && break
    sleep 0.05
done
[[ -s $ready ]] || ulz_netns_fail "the FTP server did not start"

export ULZ_V6_NAME=v6only.test ULZ_FTP_ROOT="$root" ULZ_FTP_PORT=2121
export ULZ_FTP_IF=v1-v6host ULZ_DOWN_RATE=250000 ULZ_UP_RATE=64000

# The name resolves through files only, in a mount namespace of the binary's own.
printf '127.0.0.1 localhost\n::1 localhost\n%s %s\n' "$ULZ_V6_HOST_20" "$ULZ_V6_NAME" \
    >"$ULZ_NETNS_TMP/hosts"
printf 'hosts: files\n' >"$ULZ_NETNS_TMP/nsswitch.conf"
# In the background so that a signal (a ctest time-out) is acted on at once.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
ip netns exec "$client" unshare --mount --propagation private sh -c '
    mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/nsswitch.conf || exit 1
    shift 2
    exec "$@"' sh "$ULZ_NETNS_TMP/hosts" "$ULZ_NETNS_TMP/nsswitch.conf" "$binary" "$@" &
wait "$!"
