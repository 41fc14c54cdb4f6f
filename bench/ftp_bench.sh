#!/usr/bin/env bash
# The FTP layer and the throughput benchmark against the real thing.
#
# 1. Loopback: a 200 MB file downloaded from a local FTP server (pyftpdlib,
#    active mode) by the program's FTP layer (ulz_ftp_probe) and by the curl
#    command, alternately, three times each, both writing to the same disk.
#    Goal: the layer's rate at least 0.9 x curl's.
# 2. Shaped lines (needs root): the same server in a network namespace behind
#    a veth shaped by tbf, on three lines (down/up kbit/s): 2048/256, 8192/1500
#    and 20480/20480. On each, in this order: curl downloads fic4M and uploads
#    1024000 bytes; the whole throughput benchmark of the real program
#    (offscreen: download of fic4M, upload of 1024000 bytes) runs twice, once
#    against a server that answers at once and once against one that answers
#    every command 25 ms late, like a server a round trip away; curl again;
#    the program's FTP layer alone uploads 1024000 bytes while the server's
#    copy is watched. Printed per direction: the report's FTP average and
#    losses, curl's rate over its data phase (size / (total time - time before
#    the transfer), the mean of its two runs) and their ratio, with the
#    protocol overhead of full frames that bounds the losses; then the layer's
#    upload rate and how far its byte counter ran ahead of the server's copy,
#    and the program's CPU time and peak memory.
#
# usage: bench/ftp_bench.sh [BUILD_DIR] [LINES]   (default: build, all three lines)
#   LINES: space-separated DOWN/UP pairs in kbit/s, e.g. "8192/1500"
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

# --- 2. shaped lines ------------------------------------------------------------
echo
if ! ulz_netns_available 2>/dev/null || ! command -v tc >/dev/null; then
    echo "2. shaped lines: skipped (needs root, ip netns and tc)"
    exit 0
fi
mkdir -p "$out/line"
for size in 1 2 4; do head -c $((size * 1048576)) /dev/urandom >"$out/line/fic${size}M"; done
# The benchmark's upload file, as the program makes it (50-byte records).
awk 'BEGIN { r = sprintf("%46s", ""); gsub(/ /, "A", r); for (i = 0; i < 20480; i++) printf "%s\r\n%c%c", r, 0, 0 }' \
    >"$out/work/up1024000"
[[ $(stat -c %s "$out/work/up1024000") -eq 1024000 ]] || ulz_netns_fail "upload file of the wrong size"
# TCP payload of a full frame: 1448 of 1514 bytes. The losses should lie
# between -1 % and the headers' share.
overhead=$(awk 'BEGIN { printf "%.2f", (1 - 1448 / 1514) * 100 }')

# curl's rate over its data phase in B/s: DIRECTION (down or up) REMOTE_NAME,
# in the namespace $client_ns towards $addr.
curl_rate() {
    local line
    if [[ $1 == down ]]; then
        line=$(cd "$out/work" && ip netns exec "$client_ns" curl -s -P - --user anonymous: \
            -o curl.out -w '%{size_download} %{time_pretransfer} %{time_total}' \
            "ftp://$addr:21/$2") || ulz_netns_fail "curl download failed"
        rm -f "$out/work/curl.out"
    else
        line=$(ip netns exec "$client_ns" curl -s -P - --user anonymous: -T "$out/work/up1024000" \
            -w '%{size_upload} %{time_pretransfer} %{time_total}' "ftp://$addr:21/$2") ||
            ulz_netns_fail "curl upload failed"
    fi
    awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%.0f", f[1] / (f[3] - f[2]) }'
}

# The report's FTP average (ko/s) and losses (%) per direction, against curl's
# rates: REPORT CURL_DOWN1 CURL_DOWN2 CURL_UP1 CURL_UP2.
compare() {
    awk -v o="$overhead" -v cd1="$2" -v cd2="$3" -v cu1="$4" -v cu2="$5" '
        function num(t) { gsub(",", ".", t); return t + 0 }
        /Test de débit (descendant|remontant)/ { dir = ($0 ~ /descendant/) ? "down" : "up" }
        /Débit FTP moyen/ { match($0, /: [0-9,]+ko\/s/); avg[dir] = num(substr($0, RSTART + 2, RLENGTH - 6)) }
        /Pertes: / { match($0, /Pertes: -?[0-9,]+%/); loss[dir] = num(substr($0, RSTART + 8, RLENGTH - 9)) }
        END {
            curl["down"] = (cd1 + cd2) / 2 / 1024; curl["up"] = (cu1 + cu2) / 2 / 1024
            runs["down"] = sprintf("%.2f, %.2f", cd1 / 1024, cd2 / 1024)
            runs["up"] = sprintf("%.2f, %.2f", cu1 / 1024, cu2 / 1024)
            n = split("down up", dirs, " ")
            for (i = 1; i <= n; i++) {
                d = dirs[i]
                printf "      %-5s %18.2f %9.2f (%s) %8.3f %9.1f\n", d, avg[d], curl[d], runs[d],
                    avg[d] / curl[d], loss[d]
            }
        }' "$1"
}

index=0
for shape in ${2:-2048/256 8192/1500 20480/20480}; do
    down=${shape%/*} up=${shape#*/}
    index=$((index + 1))
    ulz_netns_create_v4 "client$index" "server$index"
    ulz_netns_link "client$index" "server$index" "$index"
    ulz_netns_shape "client$index" "server$index" "$index" "${down}kbit" "${up}kbit"
    client_ns=$(ulz_netns_name "client$index")
    addr=$(ulz_netns_addr "$index" 2)
    # Port 21 answers at once; port 2121 answers every command 25 ms late,
    # like a server a round trip away (the namespaces have no delay).
    for port in 21 2121; do
        delay=0
        [[ $port == 2121 ]] && delay=25
        ulz_netns_exec "server$index" /usr/bin/python3 "$server_script" --dir "$out/line" \
            --address "$addr" --port "$port" --reply-delay "$delay" \
            --ready-file "$out/line$index-$port.ready" &
        ULZ_NETNS_PIDS+=("$!")
        for _ in $(seq 200); do [[ -s $out/line$index-$port.ready ]] && break; sleep 0.05; done
        [[ -s $out/line$index-$port.ready ]] || ulz_netns_fail "the FTP server did not start in its namespace"
    done

    echo "2.$index. line shaped to $down kbit/s down, $up kbit/s up"
    curl_down1=$(curl_rate down fic4M)
    curl_up1=$(curl_rate up curl_up)
    for port in 21 2121; do
        (cd "$out/work" && ip netns exec "$client_ns" /usr/bin/time -f "%U %S %M %e" \
            -o "$out/bench$index-$port.time" "$bench" "v$index-server$index" "$addr" "$port" \
            >"$out/bench$index-$port.txt" 2>"$out/bench$index-$port.err") ||
            { cat "$out/bench$index-$port.err" >&2; ulz_netns_fail "ulz_throughput_probe failed"; }
    done
    curl_down2=$(curl_rate down fic4M)
    curl_up2=$(curl_rate up curl_up)
    rm -f "$out/line/layer_up"
    (cd "$out/work" && ip netns exec "$client_ns" "$probe" "$addr" 21 layer_up --upload 1024000 \
        --watch "$out/line/layer_up" >"$out/layer$index.txt") || ulz_netns_fail "ulz_ftp_probe failed"

    printf "      %-5s %18s %24s %8s %9s   (losses: goal -1 to %s %%)\n" "" "FTP average ko/s" \
        "curl ko/s (run 1, 2)" "ratio" "losses %" "$overhead"
    for port in 21 2121; do
        if [[ $port == 21 ]]; then echo "    benchmark, server answering at once:"; else
            echo "    benchmark, server answering 25 ms late:"; fi
        compare "$out/bench$index-$port.txt" "$curl_down1" "$curl_down2" "$curl_up1" "$curl_up2"
        read -r user sys rss elapsed <"$out/bench$index-$port.time"
        echo "      program: elapsed ${elapsed}s, CPU ${user}s user + ${sys}s system, peak memory ${rss} kB"
    done
    awk '/^trace/ && $4 >= 0 { ahead = $3 - $4; if (ahead > max) max = ahead }
         /^bytes/ { printf "    FTP layer alone: upload %.2f ko/s over its data phase (%.3f x curl); its counter ran ahead of the server'"'"'s copy by %d bytes at most (10 ms polls)\n", $2 / $6 / 1024, $2 / $6 / c, max }' \
        c="$(awk -v a="$curl_up1" -v b="$curl_up2" 'BEGIN { print (a + b) / 2 }')" "$out/layer$index.txt"
done
