#!/usr/bin/env bash
# Runs the test transfers' system test in a client network namespace whose
# link to a server namespace is shaped like a home line, and removes
# everything afterwards. The test starts and stops the FTP server itself,
# inside the server namespace, and finds what it needs in:
#   ULZ_FTP_SERVER_NS    the server namespace's name
#   ULZ_FTP_SERVER_ADDR  the server's address on the link
#   ULZ_FTP_ROOT         the folder the server offers: fic1M, fic2M, fic8M (1, 2, 8 MiB)
#                        and fic600M (600 MiB)
#   ULZ_FTP_SERVER       the server script (run with /usr/bin/python3)
#   ULZ_HTTP_SERVER      the HTTP(S) server script (run with /usr/bin/python3)
#   ULZ_TLS_DIR          the tests' CA (ca.pem) and the server's certificate
#                        (server.pem, server.key) for the server's address
#   ULZ_FTP_IF           the client's end of the link, for the connection analysis
#   ULZ_DOWN_RATE, ULZ_UP_RATE  the shaped rates towards and from the client, bytes/s
#   ULZ_FAST_LINES       further links, faster than the transfers' old glitch
#                        bounds, one per word: NAME,CLIENT_IF,SERVER_ADDR,DOWN,UP,FILE
#                        (rates in bytes/s; FILE the download, in ULZ_FTP_ROOT)
#
# usage: run_ftp_system.sh TEST_BINARY [TEST ARGS...]
# Exits 77 (skipped) without root, namespaces, tc, openssl or Debian's pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -ge 1 ]] || { sed -n '20p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
binary=$(realpath "$1")
shift
[[ -x $binary ]] || { echo "not an executable: $binary" >&2; exit 2; }

if ! ulz_netns_available; then
    echo "SKIP: these tests need root and working network namespaces (ip netns)" >&2
    exit 77
fi
command -v tc >/dev/null || { echo "SKIP: iproute2's tc is not installed" >&2; exit 77; }
command -v openssl >/dev/null || { echo "SKIP: openssl is not installed" >&2; exit 77; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "SKIP: Debian's python3-pyftpdlib is not installed" >&2; exit 77; }

ulz_netns_begin
ulz_netns_create_v4 client server
ulz_netns_link client server 1

# 2 Mbit/s towards the client, 512 kbit/s back. One segment per packet: the
# shaper then charges what the interface counters count.
ulz_netns_shape client server 1 2mbit 512kbit

# Fast lines, each in 1 s ticks above the bounds under which an FTP tick
# once counted (300000 bytes down, 500000 up): 8 Mbit/s both ways, and a
# gigabit line (as fast as the machine carries) whose 12 Mbit/s way back
# makes the largest upload, 8192000 bytes, last some seconds.
ulz_netns_link client server 2
ulz_netns_shape client server 2 8mbit 8mbit 64kb
ulz_netns_link client server 3
ulz_netns_shape client server 3 1gbit 12mbit 2mb 64kb

root="$ULZ_NETNS_TMP/ftp"
mkdir -p "$root"
head -c 1048576 /dev/urandom >"$root/fic1M"
head -c 2097152 /dev/urandom >"$root/fic2M"
head -c 8388608 /dev/urandom >"$root/fic8M"
# Some seconds at a gigabit; a hole, which costs no disk and reads as zeros.
truncate -s 629145600 "$root/fic600M"

export ULZ_FTP_SERVER_NS ULZ_FTP_SERVER_ADDR ULZ_FTP_ROOT="$root"
ULZ_FTP_SERVER_NS=$(ulz_netns_name server)
ULZ_FTP_SERVER_ADDR=$(ulz_netns_addr 1 2)
export ULZ_FTP_SERVER="$here/../support/ftp_server.py"
export ULZ_HTTP_SERVER="$here/../support/http_server.py" ULZ_TLS_DIR="$ULZ_NETNS_TMP/tls"
"$here/../support/make_test_certs.sh" "$ULZ_TLS_DIR" "$ULZ_FTP_SERVER_ADDR" ||
    ulz_netns_fail "cannot make the test certificates"
export ULZ_FTP_IF=v1-server ULZ_DOWN_RATE=250000 ULZ_UP_RATE=64000
export ULZ_FAST_LINES
ULZ_FAST_LINES="8mbit,v2-server,$(ulz_netns_addr 2 2),1000000,1000000,fic8M"
ULZ_FAST_LINES+=" 1gbit,v3-server,$(ulz_netns_addr 3 2),125000000,1500000,fic600M"

ulz_netns_exec client "$binary" "$@"
