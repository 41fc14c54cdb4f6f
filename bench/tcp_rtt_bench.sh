#!/usr/bin/env bash
# Which round-trip time of its own TCP connection a transfer's client can read
# while the transfer fills the line's queue: the kernel's smoothed RTT
# (tcpi_rtt) and the receiver's estimate (tcpi_rcv_rtt), next to ping run at
# the same time, for a download and for an upload.
#
# client -- router -- server, three namespaces made here; the router shapes
# both ways with tbf (4 Mbit/s down, 1 Mbit/s up, queue LATENCY deep), the
# queue of a home line's modem. The server's and the client's routes use
# cubic (congctl), which fills a deep queue; bbr, these machines' default,
# keeps it short. Bulk TCP by ulz_traffic_peer; every second `ss -tin` gives
# the client's two figures; ping -i 0.2 runs alongside. Nothing leaves the
# namespaces; they are removed on exit.
#
# usage: bench/tcp_rtt_bench.sh [BUILD_DIR] [LATENCY]   (default: build 500ms; needs root)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
latency=${2:-500ms}
peer=$build/tests/system/ulz_traffic_peer

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"

[[ -x $peer ]] || { echo "missing $peer: build ulz_traffic_peer first" >&2; exit 2; }
command -v tc >/dev/null || { echo "tc is not installed" >&2; exit 2; }
ulz_netns_available || exit 77

ulz_netns_begin
ulz_netns_create_v4 client router server
ulz_netns_link client router 1
ulz_netns_link router server 2
ulz_netns_sysctl router net.ipv4.ip_forward=1
ulz_netns_exec client ip route add default via "$(ulz_netns_addr 1 2)" congctl cubic ||
    ulz_netns_fail "route in client"
ulz_netns_exec server ip route add default via "$(ulz_netns_addr 2 1)" congctl cubic ||
    ulz_netns_fail "route in server"
ulz_netns_exec router tc qdisc add dev v1-client root tbf rate 4mbit burst 8kb latency "$latency" ||
    ulz_netns_fail "tc towards the client"
ulz_netns_exec router tc qdisc add dev v2-server root tbf rate 1mbit burst 8kb latency "$latency" ||
    ulz_netns_fail "tc towards the server"
server=$(ulz_netns_addr 2 2)
ulz_netns_exec server "$peer" serve "$server" 5001 --ready-file "$ULZ_NETNS_TMP/ready" &
ULZ_NETNS_PIDS+=($!)
for _ in $(seq 50); do [[ -e $ULZ_NETNS_TMP/ready ]] && break; sleep 0.1; done

# The client's figure of one field, in ms, from ss's line of the connection.
field() {
    grep -o " $1:[0-9.]*" <<<"$2" | head -1 | cut -d: -f2
}

echo "queue latency $latency, cubic"
for direction in down up; do
    echo "== $direction"
    printf '%4s  %12s  %12s  %s\n' s tcpi_rtt tcpi_rcv_rtt "ping (ms) in that second"
    ulz_netns_exec client ping -i 0.2 -c 45 "$server" >"$ULZ_NETNS_TMP/ping" &
    ping=$!
    ulz_netns_exec client "$peer" pull "$server" 5001 "--$direction" --seconds 9 >/dev/null &
    pull=$!
    for second in $(seq 8); do
        sleep 1
        line=$(ulz_netns_exec client ss -tin dst "$server" | tr '\n' ' ')
        # ping's replies of the last second.
        times=$(grep -o 'time=[0-9.]*' "$ULZ_NETNS_TMP/ping" | tail -5 | cut -d= -f2 | tr '\n' ' ')
        printf '%4d  %12s  %12s  %s\n' "$second" "$(field rtt "$line")" \
            "$(field rcv_rtt "$line")" "$times"
    done
    wait "$pull" "$ping"
done
