#!/usr/bin/env bash
# Runs the test transfers' system test behind a home router: a client
# namespace whose only way out is a router namespace that masquerades
# (nftables), in front of a server namespace. The client's own address is
# private to its side, so in active mode the server cannot open the data
# connection towards it; in passive mode the client opens it. Everything is
# removed afterwards, also on failure. The test starts the FTP server itself,
# inside the server namespace, and finds what it needs in the variables of
# run_ftp_system.sh, with ULZ_FTP_NAT=1.
#
# usage: run_nat_system.sh TEST_BINARY [TEST ARGS...]
# Exits 77 (skipped) without root, namespaces, nft or Debian's pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -ge 1 ]] || { sed -n '11p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
binary=$(realpath "$1")
shift
[[ -x $binary ]] || { echo "not an executable: $binary" >&2; exit 2; }

if ! ulz_netns_available; then
    echo "SKIP: these tests need root and working network namespaces (ip netns)" >&2
    exit 77
fi
command -v nft >/dev/null || { echo "SKIP: nftables' nft is not installed" >&2; exit 77; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "SKIP: Debian's python3-pyftpdlib is not installed" >&2; exit 77; }

ulz_netns_begin
ulz_netns_create_v4 client router server
# client 10.213.1.1 - 10.213.1.2 router 10.213.2.1 - 10.213.2.2 server
ulz_netns_link client router 1
ulz_netns_link router server 2
# A line of 20 Mbit/s each way: the transfers last many ticks of the
# analysis, which gives no figure to a transfer over before its first tick.
ulz_netns_shape client router 1 20mbit 20mbit 32kb
ulz_netns_exec client ip route add default via "$(ulz_netns_addr 1 2)" ||
    ulz_netns_fail "default route of the client"
ulz_netns_sysctl router net.ipv4.ip_forward=1
# What leaves towards the server takes the router's address, as a home
# router's NAT does. No FTP helper rewrites the client's PORT command.
ulz_netns_exec router nft -f - <<'RULES' || ulz_netns_fail "nft in the router"
table ip nat {
    chain postrouting {
        type nat hook postrouting priority srcnat; policy accept;
        oifname "v2-server" masquerade
    }
}
RULES
# The server knows no way back to the client's side: only the router's address.
if ulz_netns_exec server ip route get "$(ulz_netns_addr 1 1)" >/dev/null 2>&1; then
    ulz_netns_fail "the server reaches the client's private address"
fi

root="$ULZ_NETNS_TMP/ftp"
mkdir -p "$root"
head -c 1048576 /dev/urandom >"$root/fic1M"
head -c 2097152 /dev/urandom >"$root/fic2M"

export ULZ_FTP_SERVER_NS ULZ_FTP_SERVER_ADDR ULZ_FTP_ROOT="$root" ULZ_FTP_NAT=1
ULZ_FTP_SERVER_NS=$(ulz_netns_name server)
ULZ_FTP_SERVER_ADDR=$(ulz_netns_addr 2 2)
export ULZ_FTP_SERVER="$here/../support/ftp_server.py"
export ULZ_FTP_IF=v1-router

ulz_netns_exec client "$binary" "$@"
