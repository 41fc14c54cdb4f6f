#!/usr/bin/env bash
# Runs the system test of the latency under load on two home lines, and
# removes everything afterwards. A client namespace reaches a server
# namespace through two routers, each shaping its line with tbf both ways
# (4 Mbit/s towards the client, 1 Mbit/s back): one with a deep queue (tbf
# latency 500 ms), one with a shallow one (latency 10 ms). The server answers
# echo requests after ULZ_RESPONDER_DELAY_MS (the delayed responder, the
# kernel's own replies off) and serves FTP on port 2121 of every address.
# TCP on both lines uses ULZ_LOADED_CONGCTL (a route with congctl at both
# ends): these machines default to bbr, which keeps any queue short.
# The test finds:
#   ULZ_LOADED_LINES   one word per line: NAME,CLIENT_IF,SERVER_ADDR,DOWN_MS,UP_MS
#                      (DOWN_MS, UP_MS: what a full queue adds to a round trip,
#                      the queue's bytes over its rate)
#   ULZ_LOADED_DOWN_BPS, ULZ_LOADED_UP_BPS  the lines' rates, bit/s
#   ULZ_LOADED_SERVER_NS  the server's namespace
#   ULZ_LOADED_CONGCTL    the senders' congestion control
#   ULZ_RESPONDER_DELAY_MS
#   ULZ_FTP_ROOT          the server's folder: fic1M and fic2M (1 and 2 MiB)
#
# usage: run_loaded_system.sh TEST_BINARY [TEST ARGS...]
# The responder is $ULZ_RESPONDER. Exits 77 (skipped) without root,
# namespaces, tc, ping, ss or Debian's pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -ge 1 ]] || { sed -n '21p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
binary=$(realpath "$1")
shift
[[ -x $binary ]] || { echo "not an executable: $binary" >&2; exit 2; }
[[ -x ${ULZ_RESPONDER:-} ]] || { echo "ULZ_RESPONDER does not name the responder" >&2; exit 2; }

if ! ulz_netns_available; then
    echo "SKIP: these tests need root and working network namespaces (ip netns)" >&2
    exit 77
fi
for tool in tc ping ss; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "SKIP: Debian's python3-pyftpdlib is not installed" >&2; exit 77; }

export ULZ_LOADED_DOWN_BPS=4000000 ULZ_LOADED_UP_BPS=1000000
# Another algorithm may be chosen, to compare (bbr: see bench/README.md).
export ULZ_LOADED_CONGCTL=${ULZ_LOADED_CONGCTL:-cubic}
export ULZ_RESPONDER_DELAY_MS=20
grep -qw "$ULZ_LOADED_CONGCTL" /proc/sys/net/ipv4/tcp_available_congestion_control ||
    { echo "SKIP: the kernel has no $ULZ_LOADED_CONGCTL congestion control" >&2; exit 77; }

ulz_netns_begin
ulz_netns_create_v4 client deep shallow server

# What a full queue adds to a round trip in ms: tbf queues latency × rate
# plus the bucket, drained at the rate.
queue_ms() {
    awk -v bps="$1" -v latency="$2" -v bucket="$3" \
        'BEGIN { printf "%.0f", (bps / 8 * latency / 1000 + bucket) / (bps / 8) * 1000 }'
}
ULZ_LOADED_LINES=""
line() {
    local name=$1 index=$2 latency=$3 bucket=$4
    ULZ_NETNS_QUEUE=${latency}ms ulz_netns_router client "$name" server "$index" \
        "$ULZ_LOADED_DOWN_BPS" "$ULZ_LOADED_UP_BPS" "$bucket" "$ULZ_LOADED_CONGCTL"
    ULZ_LOADED_LINES+="$name,v$index-$name,$(ulz_netns_addr $((index + 1)) 2)"
    ULZ_LOADED_LINES+=",$(queue_ms "$ULZ_LOADED_DOWN_BPS" "$latency" "$bucket")"
    ULZ_LOADED_LINES+=",$(queue_ms "$ULZ_LOADED_UP_BPS" "$latency" "$bucket") "
}
# The shallow line's bucket is smaller too: it is queue as well once emptied.
line deep 1 500 8192
line shallow 3 10 3072
export ULZ_LOADED_LINES

ulz_netns_start_responder server "$ULZ_RESPONDER_DELAY_MS"

export ULZ_FTP_ROOT="$ULZ_NETNS_TMP/ftp" ULZ_LOADED_SERVER_NS
ULZ_LOADED_SERVER_NS=$(ulz_netns_name server)
mkdir -p "$ULZ_FTP_ROOT"
head -c 1048576 /dev/urandom >"$ULZ_FTP_ROOT/fic1M"
head -c 2097152 /dev/urandom >"$ULZ_FTP_ROOT/fic2M"
ulz_netns_exec server /usr/bin/python3 "$here/../support/ftp_server.py" --dir "$ULZ_FTP_ROOT" \
    --address 0.0.0.0 --port 2121 --ready-file "$ULZ_NETNS_TMP/ftp.ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $ULZ_NETNS_TMP/ftp.ready ]] && break; sleep 0.05; done
[[ -s $ULZ_NETNS_TMP/ftp.ready ]] || ulz_netns_fail "the FTP server did not start"

echo "lines (name, client interface, server, full queue down and up in ms): $ULZ_LOADED_LINES"
echo "senders' congestion control: $ULZ_LOADED_CONGCTL (route congctl), system default:" \
    "$(cat /proc/sys/net/ipv4/tcp_congestion_control)"
ulz_netns_exec client "$binary" "$@"
