#!/usr/bin/env bash
# The connection analysis and the throughput benchmark on a fast line: a veth
# between two namespaces made here, shaped by tbf to 1 Gbit/s each way (or as
# fast as the machine carries it), one segment per packet.
#
# a. Bulk TCP both ways (ulz_traffic_peer) while the analysis runs in burst
#    mode (100 ms ticks) for SECONDS: the averages shown against the
#    analysis's definitions applied to the kernel's byte count of the
#    interface over the same ticks (goal: within 1 %), with the program's CPU
#    time and peak memory.
# b. The whole throughput benchmark of the real program (offscreen) against an
#    FTP server (pyftpdlib, active mode) behind the same line, on a 1 Gbit/s
#    plan, downloading a FILE_MB file: the report's FTP averages against the
#    line's payload rate (goal: within 2 %) and against curl's rate over its
#    data phase on the same line, into a file on the same disk (what the
#    machine carries), run before and after; the report's losses, the
#    benchmark's CPU time and peak memory.
#    The benchmark's upload lasts about ten seconds at the plan's upload
#    rate (max(1024000, rate / 8 × 10 s) in whole 50-byte records); curl
#    sends a file of that size, sparse on the disk.
#
# usage: bench/fast_line_bench.sh [BUILD_DIR] [SECONDS] [FILE_MB] [RATE]
#   (default: build 30 600 1gbit; needs root)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
seconds=${2:-30}
file_mb=${3:-600}
rate=${4:-1gbit}
traffic_probe=$build/bench/ulz_traffic_probe
bench=$build/bench/ulz_throughput_probe
peer=$build/tests/system/ulz_traffic_peer
server_script=$here/../tests/support/ftp_server.py

for binary in "$traffic_probe" "$bench" "$peer"; do
    [[ -x $binary ]] || { echo "missing $binary: build the project (with the GUI) first" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "Debian's python3-pyftpdlib is needed (scripts/install-deps.sh)" >&2; exit 2; }
for tool in tc curl; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time is needed (apt-get install time)" >&2; exit 2; }

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_available || exit 77
ulz_netns_begin
ulz_netns_create_v4 client server
ulz_netns_link client server 1
# A bucket of 2 MB: at 1 Gbit/s the shaper's timer refills 500 kB a jiffy.
ulz_netns_shape client server 1 "$rate" "$rate" 2mb
ifname=v1-server
addr=$(ulz_netns_addr 1 2)
out=$ULZ_NETNS_TMP
bits=$(tc -n "$(ulz_netns_name server)" qdisc show dev v1-client |
    awk '{ for (i = 1; i < NF; i++) if ($i == "rate") print $(i + 1) }')
payload_rate=$(awk -v r="$rate" 'BEGIN {
    n = r + 0; u = r; sub(/^[0-9.]+/, "", u)
    m = u == "gbit" ? 1e9 : u == "mbit" ? 1e6 : u == "kbit" ? 1e3 : 1
    printf "%.0f", n * m / 8 * 1448 / 1514 }')
echo "link shaped to $rate each way (tc: $bits), one segment per packet;" \
    "TCP payload of full frames: $payload_rate B/s"

# --- a. the analysis in burst mode against the kernel's byte count ------------
ulz_netns_exec server "$peer" serve "$addr" 5201 --ready-file "$out/peer.ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 100); do [[ -e $out/peer.ready ]] && break; sleep 0.05; done
[[ -e $out/peer.ready ]] || ulz_netns_fail "traffic peer did not start"
ulz_netns_exec client "$peer" pull "$addr" 5201 --seconds $((seconds + 10)) >"$out/pull.txt" &
pull=$!
ULZ_NETNS_PIDS+=("$pull")
sleep 2  # past TCP's slow start

echo
echo "a. bulk TCP both ways, the analysis in burst mode for $seconds s"
ulz_netns_exec client /usr/bin/time -f "%U %S %M %e" -o "$out/probe.time" \
    "$traffic_probe" "$ifname" "$seconds" >"$out/probe.txt" 2>"$out/probe.err" </dev/null
grep -q '^cpu' "$out/probe.txt" ||
    { cat "$out/probe.err" >&2; ulz_netns_fail "ulz_traffic_probe failed"; }
wait "$pull" 2>/dev/null
grep -E '^(collector|span|download|upload|figures)' "$out/probe.txt"
awk '/^(download|upload) shown/ {
    e = $9 < 0 ? -$9 : $9
    printf "   %s: shown %s ko/s (%.1f Mbit/s), defined on the kernel count %s ko/s: %+.4f %% (goal: within 1 %%)\n",
        $1, $3, $3 * 1024 * 8 / 1e6, $6, $9 }' "$out/probe.txt"
read -r user sys rss elapsed <"$out/probe.time"
echo "   program (window painted offscreen): elapsed ${elapsed}s, CPU ${user}s user + ${sys}s system, peak memory ${rss} kB"

# --- b. the throughput benchmark against the line's payload rate ---------------
mkdir -p "$out/root" "$out/work"
for size in 1 2; do head -c $((size * 1048576)) /dev/urandom >"$out/root/fic${size}M"; done
# A hole reads as zeros and costs no disk; a fresh page cache serves it.
truncate -s $((file_mb * 1048576)) "$out/root/big"
ulz_netns_exec server /usr/bin/python3 "$server_script" --dir "$out/root" --address "$addr" \
    --port 21 --ready-file "$out/ftp.ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $out/ftp.ready ]] && break; sleep 0.05; done
[[ -s $out/ftp.ready ]] || ulz_netns_fail "the FTP server did not start in its namespace"

# curl's rate over its data phase in B/s: down or up.
curl_rate() {
    local line
    if [[ $1 == down ]]; then
        # Into a file on the disk the program writes its copy to.
        line=$(cd "$out/work" && ulz_netns_exec client curl -s -P - --user anonymous: \
            -o curl.out -w '%{size_download} %{time_pretransfer} %{time_total}' \
            "ftp://$addr:21/big") || ulz_netns_fail "curl download failed"
        rm -f "$out/work/curl.out"
    else
        line=$(cd "$out/work" && ulz_netns_exec client curl -s -P - --user anonymous: \
            -T upload.curl -w '%{size_upload} %{time_pretransfer} %{time_total}' \
            "ftp://$addr:21/curl_up") || ulz_netns_fail "curl upload failed"
    fi
    awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%.0f", f[1] / (f[3] - f[2]) }'
}

echo
plan=$(awk -v p="$payload_rate" 'BEGIN { printf "%.0f", p * 1514 / 1448 * 8 }')
# The benchmark's upload size for that plan, in whole 50-byte records.
upload_bytes=$(awk -v r="$plan" 'BEGIN { b = r / 8 * 10; b = int((b + 49) / 50) * 50;
    if (b < 1024000) b = 1024000; printf "%.0f", b }')
truncate -s "$upload_bytes" "$out/work/upload.curl"
echo "b. the throughput benchmark: download of $file_mb MiB, upload of $upload_bytes bytes, plan $plan bit/s"
down1=$(curl_rate down)
up1=$(curl_rate up)
(cd "$out/work" && ulz_netns_exec client /usr/bin/time -f "%U %S %M %e" -o "$out/bench.time" \
    "$bench" "$ifname" "$addr" 21 "$plan" "$plan" big >"$out/bench.txt" 2>"$out/bench.err") ||
    { cat "$out/bench.err" >&2; ulz_netns_fail "ulz_throughput_probe failed"; }
down2=$(curl_rate down)
up2=$(curl_rate up)
grep -E 'Débit (FTP|Ethernet) moyen|Test de débit|Score' "$out/bench.txt"
printf '\n   %-5s %16s %14s %8s %22s %8s %9s\n' "" "FTP average" "line payload" "ratio" \
    "curl (before, after)" "ratio" "losses %"
awk -v p="$payload_rate" -v d1="$down1" -v d2="$down2" -v u1="$up1" -v u2="$up2" '
    function num(t) { gsub(",", ".", t); return t + 0 }
    /Test de débit (descendant|remontant)/ { dir = ($0 ~ /descendant/) ? "down" : "up" }
    /Débit FTP moyen/ { match($0, /: [0-9,]+ko\/s/); avg[dir] = num(substr($0, RSTART + 2, RLENGTH - 6)) * 1024 }
    /Pertes: / { match($0, /Pertes: -?[0-9,]+%/); loss[dir] = num(substr($0, RSTART + 8, RLENGTH - 9)) }
    END {
        c["down"] = (d1 + d2) / 2; c["up"] = (u1 + u2) / 2
        r["down"] = sprintf("%.1f, %.1f", d1 / 1e6, d2 / 1e6); r["up"] = sprintf("%.1f, %.1f", u1 / 1e6, u2 / 1e6)
        split("down up", dirs, " ")
        for (i = 1; i <= 2; i++) {
            d = dirs[i]
            printf "   %-5s %11.1f MB/s %9.1f MB/s %8.3f %17s MB/s %8.3f %9.1f\n", d, avg[d] / 1e6,
                p / 1e6, avg[d] / p, r[d], avg[d] / c[d], loss[d]
        }
    }' "$out/bench.txt"
echo "   (goal: the FTP averages within 2 % of the line's payload rate, where the machine carries it)"
read -r user sys rss elapsed <"$out/bench.time"
echo "   program: elapsed ${elapsed}s, CPU ${user}s user + ${sys}s system, peak memory ${rss} kB"
grep -E '^(interface_bytes|benchmark_seconds)' "$out/bench.txt" | sed 's/^/   /'
