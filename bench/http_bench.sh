#!/usr/bin/env bash
# The HTTP(S) transfers and the throughput benchmark over HTTP(S), against the
# real thing.
#
# 1. Loopback: a 200 MB file downloaded from the tests' HTTP server
#    (tests/support/http_server.py, sendfile) by the program's transfer layer
#    (ulz_ftp_probe with a URL entry) and by the curl command, alternately,
#    five times each, both writing to the same disk; then the same over HTTPS
#    (100 MB, the tests' own CA). Goal: the layer's median rate at least
#    0.97 x curl's.
# 2. Shaped line (needs root): a server namespace behind a veth shaped by tbf
#    (down/up kbit/s, default 2048/512) offers the same files by FTP (port
#    21), HTTP (port 80) and HTTPS (port 443). The whole throughput benchmark
#    of the real program (offscreen: download of fic4M, upload of 1024000
#    bytes) runs once per protocol; curl downloads fic4M and uploads the
#    same 1024000 bytes over HTTP before and after. Printed per protocol and
#    direction: the report's FTP average, Ethernet average and losses, curl's
#    HTTP rate over its data phase (mean of two runs) and the ratio.
#
# The CA's path reaches curl through a private config file and the probe
# through its environment, never a command line that anyone may read.
#
# usage: bench/http_bench.sh [BUILD_DIR] [DOWN/UP]   (default: build 2048/512)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
probe=$build/bench/ulz_ftp_probe
bench=$build/bench/ulz_throughput_probe
http_server=$here/../tests/support/http_server.py
ftp_server=$here/../tests/support/ftp_server.py

for binary in "$probe" "$bench"; do
    [[ -x $binary ]] || { echo "missing $binary: build the project (with the GUI) first" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is needed (scripts/install-deps.sh)" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is needed" >&2; exit 2; }

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_begin
out=$ULZ_NETNS_TMP
certs=$out/certs
"$here/../tests/support/make_test_certs.sh" "$certs" "$(ulz_netns_addr 1 2)" ||
    ulz_netns_fail "cannot make the certificates"
export ULZ_CA_BUNDLE=$certs/ca.pem
# curl reads its CA from here (-K), not from its command line.
(umask 077 && printf 'cacert = "%s"\n' "$certs/ca.pem" >"$out/curl-tls.conf")

# start_server READY_FILE COMMAND...: runs a test server in the background and
# waits for its port.
start_server() {
    local ready=$1
    shift
    "$@" &
    ULZ_NETNS_PIDS+=("$!")
    for _ in $(seq 200); do [[ -s $ready ]] && return 0; sleep 0.05; done
    ulz_netns_fail "a test server did not start: $*"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# --- 1. loopback ------------------------------------------------------------
mkdir -p "$out/root" "$out/work"
head -c 200000000 /dev/urandom >"$out/root/big"
head -c 100000000 "$out/root/big" >"$out/root/half"
start_server "$out/http.ready" /usr/bin/python3 "$http_server" --dir "$out/root" \
    --address 127.0.0.1 --port 0 --ready-file "$out/http.ready"
start_server "$out/https.ready" /usr/bin/python3 "$http_server" --dir "$out/root" \
    --address 127.0.0.1 --port 0 --ready-file "$out/https.ready" \
    --cert "$certs/server.pem" --key "$certs/server.key"

loopback() {
    local scheme=$1 port=$2 file=$3 bytes=$4 line seconds rate ours=() theirs=() tls=()
    [[ $scheme == https ]] && tls=(-K "$out/curl-tls.conf")
    echo "1. loopback, $scheme, $bytes bytes"
    printf '%-28s %10s %10s\n' "" "seconds" "MB/s"
    for round in 1 2 3 4 5; do
        line=$(cd "$out/work" && "$probe" "$scheme://127.0.0.1:$port/" 0 "$file") ||
            ulz_netns_fail "ulz_ftp_probe failed"
        read -r _ _ _ seconds _ _ _ rate <<<"$line"
        printf '%-28s %10s %10s\n' "transfer layer, round $round" "$seconds" "$rate"
        ours+=("$rate")
        line=$(cd "$out/work" && curl -s "${tls[@]}" -o curl.out \
            -w '%{size_download} %{time_total}' "$scheme://127.0.0.1:$port/$file") ||
            ulz_netns_fail "curl failed"
        rm -f "$out/work/curl.out"
        read -r got seconds <<<"$line"
        rate=$(awk -v b="$got" -v s="$seconds" 'BEGIN { printf "%.1f", b / s / 1e6 }')
        printf '%-28s %10s %10s\n' "curl, round $round" "$seconds" "$rate"
        theirs+=("$rate")
    done
    awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" -v s="$scheme" \
        'BEGIN { printf "median %s: transfer layer %.1f MB/s, curl %.1f MB/s, ratio %.3f (goal: at least 0.97)\n", s, a, b, a / b }'
}
loopback http "$(cat "$out/http.ready")" big 200000000
echo
loopback https "$(cat "$out/https.ready")" half 100000000

# --- 2. shaped line -----------------------------------------------------------
echo
if ! ulz_netns_available 2>/dev/null || ! command -v tc >/dev/null; then
    echo "2. shaped line: skipped (needs root, ip netns and tc)"
    exit 0
fi
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { echo "2. shaped line: skipped (needs python3-pyftpdlib)"; exit 0; }
shape=${2:-2048/512}
down=${shape%/*} up=${shape#*/}
mkdir -p "$out/line"
for size in 1 2 4; do head -c $((size * 1048576)) /dev/urandom >"$out/line/fic${size}M"; done
awk 'BEGIN { r = sprintf("%46s", ""); gsub(/ /, "A", r); for (i = 0; i < 20480; i++) printf "%s\r\n%c%c", r, 0, 0 }' \
    >"$out/work/up1024000"
overhead=$(awk 'BEGIN { printf "%.2f", (1 - 1448 / 1514) * 100 }')

ulz_netns_create_v4 client1 server1
ulz_netns_link client1 server1 1
ulz_netns_shape client1 server1 1 "${down}kbit" "${up}kbit"
client_ns=$(ulz_netns_name client1)
addr=$(ulz_netns_addr 1 2)
start_server "$out/line-21.ready" ulz_netns_exec server1 /usr/bin/python3 "$ftp_server" \
    --dir "$out/line" --address "$addr" --port 21 --ready-file "$out/line-21.ready"
start_server "$out/line-80.ready" ulz_netns_exec server1 /usr/bin/python3 "$http_server" \
    --dir "$out/line" --address "$addr" --port 80 --ready-file "$out/line-80.ready"
start_server "$out/line-443.ready" ulz_netns_exec server1 /usr/bin/python3 "$http_server" \
    --dir "$out/line" --address "$addr" --port 443 --ready-file "$out/line-443.ready" \
    --cert "$certs/server.pem" --key "$certs/server.key"

# curl's rate over its data phase in B/s, over HTTP: down or up.
curl_rate() {
    local line
    if [[ $1 == down ]]; then
        line=$(cd "$out/work" && ip netns exec "$client_ns" curl -s -o curl.out \
            -w '%{size_download} %{time_starttransfer} %{time_total}' "http://$addr/fic4M") ||
            ulz_netns_fail "curl download failed"
        rm -f "$out/work/curl.out"
    else
        line=$(ip netns exec "$client_ns" curl -s -o /dev/null -H 'Expect:' \
            -H 'Content-Type: application/octet-stream' --data-binary "@$out/work/up1024000" \
            -w '%{size_upload} %{time_pretransfer} %{time_total}' "http://$addr/upload") ||
            ulz_netns_fail "curl upload failed"
    fi
    awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%.0f", f[1] / (f[3] - f[2]) }'
}

curl_down1=$(curl_rate down)
curl_up1=$(curl_rate up)
for protocol in ftp http https; do
    case $protocol in
        ftp) server=$addr ;;
        http) server="http://$addr/" ;;
        https) server="https://$addr/" ;;
    esac
    (cd "$out/work" && ip netns exec "$client_ns" /usr/bin/time -f "%U %S %M %e" \
        -o "$out/bench-$protocol.time" "$bench" "v1-server1" "$server" 21 \
        >"$out/bench-$protocol.txt" 2>"$out/bench-$protocol.err") ||
        { cat "$out/bench-$protocol.err" >&2; ulz_netns_fail "ulz_throughput_probe failed ($protocol)"; }
done
curl_down2=$(curl_rate down)
curl_up2=$(curl_rate up)

echo "2. line shaped to $down kbit/s down, $up kbit/s up: the whole benchmark per protocol"
printf "      %-6s %-5s %18s %14s %24s %8s %9s   (losses: goal -1 to %s %%)\n" "" "" \
    "FTP average ko/s" "Ethernet ko/s" "curl HTTP ko/s (run 1, 2)" "ratio" "losses %" "$overhead"
for protocol in ftp http https; do
    awk -v p="$protocol" -v cd1="$curl_down1" -v cd2="$curl_down2" -v cu1="$curl_up1" -v cu2="$curl_up2" '
        function num(t) { gsub(",", ".", t); return t + 0 }
        /Test de débit (descendant|remontant)/ { dir = ($0 ~ /descendant/) ? "down" : "up" }
        /Débit FTP moyen/ { match($0, /: [0-9,]+ko\/s/); avg[dir] = num(substr($0, RSTART + 2, RLENGTH - 6)) }
        /Pertes: / { match($0, /Pertes: -?[0-9,]+%/); loss[dir] = num(substr($0, RSTART + 8, RLENGTH - 9))
                     match($0, /: [0-9,]+ko\/s/); eth[dir] = num(substr($0, RSTART + 2, RLENGTH - 6)) }
        END {
            curl["down"] = (cd1 + cd2) / 2 / 1024; curl["up"] = (cu1 + cu2) / 2 / 1024
            runs["down"] = sprintf("%.2f, %.2f", cd1 / 1024, cd2 / 1024)
            runs["up"] = sprintf("%.2f, %.2f", cu1 / 1024, cu2 / 1024)
            n = split("down up", dirs, " ")
            for (i = 1; i <= n; i++) {
                d = dirs[i]
                printf "      %-6s %-5s %18.2f %14.2f %24s %8.3f %9.1f\n", p, d, avg[d], eth[d], runs[d],
                    avg[d] / curl[d], loss[d]
            }
        }' "$out/bench-$protocol.txt"
    read -r user sys rss elapsed <"$out/bench-$protocol.time"
    echo "      $protocol program: elapsed ${elapsed}s, CPU ${user}s user + ${sys}s system, peak memory ${rss} kB"
done
