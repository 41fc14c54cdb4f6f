#!/usr/bin/env bash
# Runs the test transfers' system test in a client network namespace whose
# link to a server namespace is shaped like a home line, and removes
# everything afterwards. The test starts and stops the FTP server itself,
# inside the server namespace, and finds what it needs in:
#   ULZ_FTP_SERVER_NS    the server namespace's name
#   ULZ_FTP_SERVER_ADDR  the server's address on the link
#   ULZ_FTP_ROOT         the folder the server offers: fic1M and fic2M (1 and 2 MiB)
#   ULZ_FTP_SERVER       the server script (run with /usr/bin/python3)
#   ULZ_HTTP_SERVER      the HTTP(S) server script (run with /usr/bin/python3)
#   ULZ_TLS_DIR          the tests' CA (ca.pem) and the server's certificate
#                        (server.pem, server.key) for the server's address
#   ULZ_FTP_IF           the client's end of the link, for the connection analysis
#   ULZ_DOWN_RATE, ULZ_UP_RATE  the shaped rates towards and from the client, bytes/s
#
# usage: run_ftp_system.sh TEST_BINARY [TEST ARGS...]
# Exits 77 (skipped) without root, namespaces, tc, openssl or Debian's pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -ge 1 ]] || { sed -n '16p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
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

root="$ULZ_NETNS_TMP/ftp"
mkdir -p "$root"
head -c 1048576 /dev/urandom >"$root/fic1M"
head -c 2097152 /dev/urandom >"$root/fic2M"

export ULZ_FTP_SERVER_NS ULZ_FTP_SERVER_ADDR ULZ_FTP_ROOT="$root"
ULZ_FTP_SERVER_NS=$(ulz_netns_name server)
ULZ_FTP_SERVER_ADDR=$(ulz_netns_addr 1 2)
export ULZ_FTP_SERVER="$here/../support/ftp_server.py"
export ULZ_HTTP_SERVER="$here/../support/http_server.py" ULZ_TLS_DIR="$ULZ_NETNS_TMP/tls"
"$here/../support/make_test_certs.sh" "$ULZ_TLS_DIR" "$ULZ_FTP_SERVER_ADDR" ||
    ulz_netns_fail "cannot make the test certificates"
export ULZ_FTP_IF=v1-server ULZ_DOWN_RATE=250000 ULZ_UP_RATE=64000

ulz_netns_exec client "$binary" "$@"
