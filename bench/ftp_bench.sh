#!/usr/bin/env bash
# The FTP layer and the throughput benchmark against the real thing.
#
# 1. Loopback: a 200 MB file downloaded from a local FTP server (pyftpdlib,
#    active mode) by the program's FTP layer (ulz_ftp_probe) and by the curl
#    command, alternately, three times each, both writing to the same disk.
#    Goal: the layer's rate at least 0.9 x curl's.
# 2. Shaped line (needs root): the whole throughput benchmark of the real
#    program (offscreen) against the same server in a network namespace behind
#    a veth shaped by tbf to 2048 kbit/s towards the program and 256 kbit/s
#    back; the FTP averages of the report against the shaped rates and the
#    bytes the interface carried, and the program's CPU time and peak memory.
#
# usage: bench/ftp_bench.sh [BUILD_DIR]   (default: build)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
probe=$build/bench/ulz_ftp_probe
bench=$build/bench/ulz_throughput_probe
server_script=$here/../tests/support/ftp_server.py

for binary in "$probe" "$bench"; do
    [[ -x $binary ]] || { echo "missing $binary: build the project (with the GUI) first" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "Debian's python3-pyftpdlib is needed (scripts/install-deps.sh)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed (scripts/install-deps.sh)" >&2; exit 2; }

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_begin
out=$ULZ_NETNS_TMP

# --- 1. loopback ------------------------------------------------------------
mkdir -p "$out/root" "$out/work"
head -c 200000000 /dev/urandom >"$out/root/big"
/usr/bin/python3 "$server_script" --dir "$out/root" --address 127.0.0.1 --port 0 \
    --ready-file "$out/ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $out/ready ]] && break; sleep 0.05; done
[[ -s $out/ready ]] || ulz_netns_fail "the FTP server did not start"
port=$(cat "$out/ready")

echo "1. loopback, 200000000 bytes, active mode"
printf '%-28s %10s %10s\n' "" "seconds" "MB/s"
ours=() theirs=()
for round in 1 2 3; do
    line=$(cd "$out/work" && "$probe" 127.0.0.1 "$port" big) || ulz_netns_fail "ulz_ftp_probe failed"
    read -r _ _ _ seconds _ _ _ rate <<<"$line"
    printf '%-28s %10s %10s\n' "FTP layer, round $round" "$seconds" "$rate"
    ours+=("$rate")
    line=$(cd "$out/work" && curl -s -P - --user anonymous: -o curl.out \
        -w '%{size_download} %{time_total}' "ftp://127.0.0.1:$port/big") || ulz_netns_fail "curl failed"
    rm -f "$out/work/curl.out"
    read -r bytes seconds <<<"$line"
    rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / s / 1e6 }')
    printf '%-28s %10s %10s\n' "curl, round $round" "$seconds" "$rate"
    theirs+=("$rate")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" \
    'BEGIN { printf "median: FTP layer %.1f MB/s, curl %.1f MB/s, ratio %.2f (goal: at least 0.9)\n", a, b, a / b }'

# --- 2. shaped line -----------------------------------------------------------
echo
if ! ulz_netns_available 2>/dev/null || ! command -v tc >/dev/null; then
    echo "2. shaped line: skipped (needs root, ip netns and tc)"
    exit 0
fi
ulz_netns_create_v4 client server
ulz_netns_link client server 1
ulz_netns_shape client server 1 2048kbit 256kbit
mkdir -p "$out/line"
for size in 1 2 4; do head -c $((size * 1048576)) /dev/urandom >"$out/line/fic${size}M"; done
addr=$(ulz_netns_addr 1 2)
ulz_netns_exec server /usr/bin/python3 "$server_script" --dir "$out/line" --address "$addr" \
    --port 21 --ready-file "$out/line.ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $out/line.ready ]] && break; sleep 0.05; done
[[ -s $out/line.ready ]] || ulz_netns_fail "the FTP server did not start in its namespace"

echo "2. throughput benchmark on a line shaped to 2048 kbit/s down, 256 kbit/s up"
(cd "$out/work" && ulz_netns_exec client /usr/bin/time -f "%U %S %M %e" -o "$out/bench.time" \
    "$bench" v1-server "$addr" 21 >"$out/bench.txt" 2>"$out/bench.err") ||
    { cat "$out/bench.err" >&2; ulz_netns_fail "ulz_throughput_probe failed"; }
sed -n '/^ftp_average/,$p' "$out/bench.txt"
grep -E 'Score|Certificat|Instabilit|burst' "$out/bench.txt"
# What TCP can carry in full frames on each shaped rate (1448 of 1514 bytes).
awk '/^ftp_average/ {
        shaped = ($2 == "descendant") ? 2048000 : 256000
        line = shaped / 8 * 1448 / 1514 / 1024
        v = $3; gsub(",", ".", v)
        printf "%-10s FTP average %8.2f ko/s, line payload %8.2f ko/s, error %+.2f %%\n", $2, v, line, (v - line) / line * 100
     }' "$out/bench.txt"
read -r user sys rss elapsed <"$out/bench.time"
echo "program: elapsed ${elapsed}s, CPU ${user}s user + ${sys}s system, peak memory ${rss} kB"
