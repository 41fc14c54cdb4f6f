#!/usr/bin/env bash
# Latency under load on home lines made here, 4 Mbit/s down and 1 Mbit/s up,
# shaped by tbf in a router namespace between the client and the server: one
# with a deep queue (tbf latency 500 ms, bucket 8 KiB), one with a shallow
# one (latency 10 ms, bucket 3 KiB), and one bloated (latency 12 s: about
# 1000 full packets at 1 Mbit/s, a modem's buffer that the upload never fills
# in its 10 s, so its queue grows to the end). The server answers echo requests after
# 20 ms (ulz_delayed_responder) and serves FTP; TCP uses cubic on both lines
# (a route with congctl at both ends; the machine's default, bbr, keeps
# queues short).
#
# For each line:
# a. physics: what a full queue adds to a round trip (its bytes over its rate);
#    iputils' ping every 0.2 s, idle and during a curl download of SECONDS at
#    the line's rate and a curl upload of the benchmark's upload size: median
#    and largest round trip of the requests sent during curl's data phase,
#    and the grade of the median's increase; flent's ICMP figures (its ping
#    test, beside ping) where flent and irtt are installed.
# b. the program: the whole throughput benchmark of the real windows
#    (ulz_throughput_probe, offscreen) with its latency probes to the server,
#    ping every 0.2 s alongside: per phase the program's median, 90th
#    percentile, probe count and grade against ping's median and 90th
#    percentile over the same phase.
# c. the probes' cost: on the deep line, PAIRS benchmarks without the probes
#    and with them, in turns: the defined figures of the report (FTP and
#    Ethernet averages, losses) of each, and the mean of each set (goal:
#    within 1 % of each other).
#
# usage: bench/loaded_latency.sh [BUILD_DIR] [SECONDS] [FILE_MB] [PAIRS]
#   (default: build 10 2 3; FILE_MB the benchmark's download; PAIRS 0 leaves
#   part c out; needs root). ULZ_BENCH_LINES picks lines among
#   "deep shallow bloated" (all by default).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
seconds=${2:-10}
file_mb=${3:-2}
pairs=${4:-3}
lines=${ULZ_BENCH_LINES:-deep shallow bloated}
bench=$build/bench/ulz_throughput_probe
export ULZ_RESPONDER=$build/tests/system/ulz_delayed_responder
server_script=$here/../tests/support/ftp_server.py
down_bps=4000000 up_bps=1000000 delay=20 congctl=cubic

for binary in "$bench" "$ULZ_RESPONDER"; do
    [[ -x $binary ]] || { echo "missing $binary: build the project (with the GUI) first" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "Debian's python3-pyftpdlib is needed (scripts/install-deps.sh)" >&2; exit 2; }
for tool in tc curl ping; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
flent=yes
command -v flent >/dev/null && command -v irtt >/dev/null || flent=no

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_available || exit 77
ulz_netns_begin
out=$ULZ_NETNS_TMP
ulz_netns_create_v4 client deep shallow bloated server
ULZ_NETNS_QUEUE=500ms ulz_netns_router client deep server 1 "$down_bps" "$up_bps" 8192 "$congctl"
ULZ_NETNS_QUEUE=10ms ulz_netns_router client shallow server 3 "$down_bps" "$up_bps" 3072 "$congctl"
ULZ_NETNS_QUEUE=12000ms ulz_netns_router client bloated server 5 "$down_bps" "$up_bps" 8192 "$congctl"
ulz_netns_start_responder server "$delay"

mkdir -p "$out/root" "$out/work"
head -c $((down_bps * seconds / 8)) /dev/urandom >"$out/root/curl_down"
head -c $((file_mb * 1048576)) /dev/urandom >"$out/root/fourth"
# The benchmark's upload for the plan: max(1024000, rate / 8 × 10 s).
upload_bytes=$(awk -v r="$up_bps" 'BEGIN { b = r / 8 * 10; b = int((b + 49) / 50) * 50;
    if (b < 1024000) b = 1024000; printf "%.0f", b }')
head -c "$upload_bytes" /dev/urandom >"$out/work/curl_up"
ulz_netns_exec server /usr/bin/python3 "$server_script" --dir "$out/root" --address 0.0.0.0 \
    --port 21 --ready-file "$out/ftp.ready" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $out/ftp.ready ]] && break; sleep 0.05; done
[[ -s $out/ftp.ready ]] || ulz_netns_fail "the FTP server did not start in its namespace"
if [[ $flent == yes ]]; then
    ulz_netns_exec server irtt server >/dev/null 2>&1 &
    ULZ_NETNS_PIDS+=("$!")
fi

now() { date +%s.%N; }
# ping -D every 0.2 s into FILE, in the background; its pid in $ping_pid.
# `ip netns exec` becomes ping, so $! is ping's pid.
start_ping() {
    ip netns exec "$(ulz_netns_name client)" ping -n -D -i 0.2 "$1" >"$2" &
    ping_pid=$!
    ULZ_NETNS_PIDS+=("$ping_pid")
    sleep 0.3
}
stop_ping() {
    kill -INT "$ping_pid" 2>/dev/null
    wait "$ping_pid" 2>/dev/null
}
# ping_figures FILE FROM TO [MAX] (epoch s): "median max count p90" of the
# requests sent then (p90: the nearest rank, as the program takes it); with
# MAX (ms), the replies later than that left out, as the program counts them lost.
ping_figures() {
    sed -n 's/^\[\([0-9.]*\)\] .* time=\([0-9.]*\) ms$/\1 \2/p' "$1" |
        awk -v from="$2" -v to="$3" -v max="${4:-0}" '{ sent = $1 - $2 / 1000 }
            sent >= from && sent < to && (max == 0 || $2 <= max) { print $2 }' |
        sort -g | awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "- - 0 -"; exit }
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            r = int((90 * NR + 99) / 100)
            printf "%.1f %.1f %d %.1f\n", m, v[NR], NR, v[r] }'
}
# flent_median FILE FROM TO: median of flent's ICMP round trips sent then.
flent_median() {
    /usr/bin/python3 - "$@" <<'EOF'
import gzip, json, statistics, sys
# Each reply as flent's ping runner took it: when it came ("t", epoch s) and its round trip.
raw = json.load(gzip.open(sys.argv[1]))["raw_values"]["Ping (ms) ICMP"]
frm, to = float(sys.argv[2]), float(sys.argv[3])
values = [r["val"] for r in raw if "val" in r and frm <= r["t"] - r["val"] / 1000 < to]
print("%.1f %d" % (statistics.median(values), len(values)) if values else "- 0")
EOF
}
grade() {
    awk -v i="$1" 'BEGIN { if (i == "-") { print "-"; exit }
        print i < 5 ? "A+" : i < 30 ? "A" : i < 60 ? "B" : i < 200 ? "C" : i < 400 ? "D" : "F" }'
}

echo "lines: $down_bps bit/s down, $up_bps bit/s up; responder $delay ms; TCP $congctl" \
    "(route congctl; system default $(cat /proc/sys/net/ipv4/tcp_congestion_control));" \
    "flent: $flent (netperf: $(apt-cache policy netperf 2>/dev/null |
        awk '/Candidate/ { print $2 }' | sed 's/(none)/not packaged/'))"
for line in deep:1:500:8192 shallow:3:10:3072 bloated:5:12000:8192; do
    IFS=: read -r name index latency bucket <<<"$line"
    [[ " $lines " == *" $name "* ]] || continue
    addr=$(ulz_netns_addr $((index + 1)) 2)
    full_down=$(awk -v b="$down_bps" -v l="$latency" -v k="$bucket" \
        'BEGIN { printf "%.0f", (b / 8 * l / 1000 + k) / (b / 8) * 1000 }')
    full_up=$(awk -v b="$up_bps" -v l="$latency" -v k="$bucket" \
        'BEGIN { printf "%.0f", (b / 8 * l / 1000 + k) / (b / 8) * 1000 }')
    echo
    echo "== $name queue (tbf latency ${latency} ms, bucket $bucket B): a full queue adds" \
        "$full_down ms down, $full_up ms up"

    # --- a. ping and flent beside curl -------------------------------------
    start_ping "$addr" "$out/idle.ping"
    t0=$(now)
    sleep 5
    stop_ping
    read -r idle_median idle_max idle_n _ <<<"$(ping_figures "$out/idle.ping" "$t0" "$(now)")"
    echo "   a. ping (and flent) beside curl"
    printf '      %-10s %-22s %7s %10s %9s %9s %6s %10s\n' "" "transfer" "replies" "full queue" \
        "ping p50" "ping max" "grade" "flent p50"
    printf '      %-10s %-22s %7s %10s %9s %9s %6s %10s\n' idle - "$idle_n" "$delay" "$idle_median" \
        "$idle_max" - -
    for way in down up; do
        start_ping "$addr" "$out/$way.ping"
        if [[ $flent == yes ]]; then
            mkdir -p "$out/flent-$name-$way"
            (cd "$out/flent-$name-$way" && ulz_netns_exec client flent ping -H "$addr" \
                -l $((seconds + 4)) -s 0.2 -D . -o unused.png >/dev/null 2>&1) &
            flent_pid=$!
        fi
        start=$(now)
        if [[ $way == down ]]; then
            timing=$(ulz_netns_exec client curl -s --user anonymous: -o /dev/null \
                -w '%{time_starttransfer} %{time_total} %{speed_download}' "ftp://$addr/curl_down")
            full=$full_down
        else
            timing=$(ulz_netns_exec client curl -s --user anonymous: -T "$out/work/curl_up" \
                -w '%{time_pretransfer} %{time_total} %{speed_upload}' "ftp://$addr/curl_up")
            full=$full_up
        fi
        stop_ping
        read -r first total speed <<<"$timing"
        from=$(awk -v s="$start" -v f="$first" 'BEGIN { printf "%.3f", s + f }')
        to=$(awk -v s="$start" -v t="$total" 'BEGIN { printf "%.3f", s + t }')
        read -r median max n _ <<<"$(ping_figures "$out/$way.ping" "$from" "$to")"
        flent_fig="-"
        if [[ $flent == yes ]]; then
            wait "$flent_pid"
            file=$(find "$out/flent-$name-$way" -name '*.flent.gz' | head -1)
            [[ -n $file ]] && flent_fig=$(flent_median "$file" "$from" "$to" | awk '{ print $1 }')
        fi
        increase=$(awk -v m="$median" -v i="$idle_median" 'BEGIN { printf "%.1f", m - i }')
        printf '      %-10s %-22s %7s %10s %9s %9s %6s %10s\n' "curl $way" \
            "$(awk -v s="$speed" -v f="$first" -v t="$total" \
                'BEGIN { printf "%.0f B/s, %.1f s", s, t - f }')" \
            "$n" "$((delay + full))" "$median" "$max" "$(grade "$increase")" "$flent_fig"
    done

    # --- b. the program's benchmark, ping alongside --------------------------
    # What curl left in the queues drains first (seconds on the bloated line).
    sleep $(((full_up + 999) / 1000))
    start_ping "$addr" "$out/bench.ping"
    (cd "$out/work" && ULZ_PING_HOST=$addr ulz_netns_exec client "$bench" "v$index-$name" "$addr" 21 \
        "$down_bps" "$up_bps" fourth >"$out/bench.txt" 2>"$out/bench.err") ||
        { cat "$out/bench.err" >&2; ulz_netns_fail "ulz_throughput_probe failed"; }
    stop_ping
    echo "   b. the program's benchmark (download $file_mb MiB, upload $upload_bytes bytes):"
    sed -n '/^Latence sous charge/,/^Upload/p' "$out/bench.txt" | sed 's/^/      /'
    printf '      %-10s %10s %12s %12s %7s %6s %9s %9s %8s %11s\n' "" "full queue" "program p50" \
        "program p90" "probes" "grade" "ping p50" "ping p90" "replies" "difference"
    program_idle=$(sed -n 's/^Au repos : médiane \([0-9,]*\) ms.*/\1/p' "$out/bench.txt" | tr , .)
    for phase in idle download upload; do
        read -r _ _ from to < <(grep "^phase $phase " "$out/bench.txt" |
            awk '{ printf "x x %.3f %.3f\n", $3 / 1000, $4 / 1000 }')
        read -r median _ n p90 <<<"$(ping_figures "$out/bench.ping" "$from" "$to" 2000)"
        case $phase in
            idle) program=$program_idle; physics=$delay; g=""; program_p90=""
                count=$(sed -n 's/^Au repos : .*(\([0-9]*\) sondes\{0,1\},.*/\1/p' "$out/bench.txt") ;;
            download) physics=$((delay + full_down)) ;;
            upload) physics=$((delay + full_up)) ;;
        esac
        if [[ $phase != idle ]]; then
            word=$([[ $phase == download ]] && echo Download || echo Upload)
            program=$(sed -n "s/^$word : médiane \([0-9,]*\) ms.*/\1/p" "$out/bench.txt" | tr , .)
            program_p90=$(sed -n "s/^$word : .*90e centile \([0-9,]*\) ms.*/\1/p" "$out/bench.txt" | tr , .)
            # The count, where the block gives one (not before it did).
            count=$(sed -n "s/^$word : .*(\([0-9]*\) sondes\{0,1\},.*/\1/p" "$out/bench.txt")
            g=$(sed -n "s/^$word : .*note \([A-F+]*\).*/\1/p" "$out/bench.txt")
        fi
        difference=$(awk -v p="${program:--}" -v m="$median" \
            'BEGIN { if (p == "-" || m == "-") print "-"; else printf "%+.1f", p - m }')
        printf '      %-10s %10s %12s %12s %7s %6s %9s %9s %8s %11s\n' "$phase" "$physics" \
            "${program:--}" "${program_p90:--}" "${count:--}" "${g:-}" "$median" "$p90" "$n" \
            "$difference"
    done
    grep -E 'Débit Ethernet moyen' "$out/bench.txt" | sed 's/^ */      /'
done

# --- c. the benchmark's defined figures without and with the probes ---------
[[ $pairs -gt 0 && " $lines " == *" deep "* ]] || exit 0
echo
echo "c. the probes' cost on the deep line: $pairs benchmarks without probes and $pairs with, in turns"
printf '   %-8s %-6s %14s %14s %8s %14s %14s %8s\n' probes run "FTP down" "Ethernet down" losses \
    "FTP up" "Ethernet up" losses
addr=$(ulz_netns_addr 2 2)
for run in $(seq "$pairs"); do
    for probes in 0 1; do
        (cd "$out/work" && ULZ_PING_HOST=$addr ULZ_LATENCY_PROBES=$probes ulz_netns_exec client \
            "$bench" v1-deep "$addr" 21 "$down_bps" "$up_bps" fourth >"$out/cost.txt" \
            2>"$out/cost.err") || { cat "$out/cost.err" >&2; ulz_netns_fail "ulz_throughput_probe failed"; }
        awk -v p="$([[ $probes == 1 ]] && echo on || echo off)" -v r="$run" '
            function num(t) { gsub(",", ".", t); return t + 0 }
            /Débit FTP moyen/ { match($0, /: [0-9,]+ko/); f[++n] = num(substr($0, RSTART + 2, RLENGTH - 4)) }
            /Débit Ethernet moyen/ { match($0, /: [0-9,]+ko/); e[n] = num(substr($0, RSTART + 2, RLENGTH - 4))
                match($0, /Pertes: -?[0-9,]+%/); l[n] = num(substr($0, RSTART + 8, RLENGTH - 9)) }
            END { printf "   %-8s %-6s %9.2f ko/s %9.2f ko/s %7.1f%% %9.2f ko/s %9.2f ko/s %7.1f%%\n",
                p, r, f[1], e[1], l[1], f[2], e[2], l[2] }' "$out/cost.txt" | tee -a "$out/cost.all"
    done
done
# The figures are fields 3, 5, 7 (losses) and 8, 10, 12 (losses) of each row.
awk 'BEGIN { split("3 5 7 8 10 12", c, " ") }
    { k = $1; n[k]++; for (j = 1; j <= 6; j++) s[k, c[j]] += $(c[j]) + 0 }
    END {
        printf "   %-15s", "on against off"
        for (j = 1; j <= 6; j++) {
            i = c[j]; on = s["on", i] / n["on"]; off = s["off", i] / n["off"]
            if (i == 7 || i == 12) printf " %+7.2f pt", on - off
            else printf " %+12.2f %%", (on / off - 1) * 100
        }
        print "   (means of each set)"
    }' "$out/cost.all"
