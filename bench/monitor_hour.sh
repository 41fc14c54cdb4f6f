#!/usr/bin/env bash
# What `ulz monitor` costs when left running: one run at a 5 s interval (20
# probes to each of 3 hosts, twelve times the load of the default 300 s)
# against three namespace hosts answering after 20, 30 and 40 ms.
#
# It prints, from /proc/PID of the monitor, its CPU time (user + system)
# turned into seconds per hour, its resident memory after the first round and
# at the end (and the peak), and, from the database itself (page_count x
# page_size, read through SQLite while the monitor writes), its growth
# extrapolated to a day, at this interval and at the default one; then the
# median round trip and the losses of each host's records, the time the
# monitor takes to end on SIGTERM, its exit status, and what
# PRAGMA integrity_check says of the database it leaves. Last, when it is
# built, ulz_history_window_probe times the history window opening and drawing
# a year of records as the monitor leaves them (offscreen).
#
# Nothing leaves the namespaces; they, the responders and the monitor go away
# on exit, Ctrl-C or failure. The history goes into a scratch data folder.
#
# usage: bench/monitor_hour.sh [BUILD_DIR] [MINUTES]   (default: build 60; needs root)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
minutes=${2:-60}
ulz=$build/src/cli/ulz
export ULZ_RESPONDER=$build/tests/system/ulz_delayed_responder
interval=5
probes=20

[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [BUILD_DIR] [MINUTES]" >&2; exit 2; }
for binary in "$ulz" "$ULZ_RESPONDER"; do
    [[ -x $binary ]] || { echo "missing $binary: scripts/build.sh release ulz ulz_delayed_responder" >&2; exit 2; }
done
[[ -x /usr/bin/python3 ]] || { echo "/usr/bin/python3 is needed" >&2; exit 2; }

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_available || exit 77
ulz_netns_begin
out=$ULZ_NETNS_TMP

ulz_netns_create_v4 client
settings=$out/settings
mkdir -p "$settings" "$out/data"
# The host list: key 3 is the first host (the regional one of Haut-Rhin, the
# default region), keys 4 up to the count in key 1 the others.
config="[ping]\r\n1=5\r\n"
index=1
for delay in 20 30 40; do
    ulz_netns_create_v4 "host$delay"
    ulz_netns_link client "host$delay" "$index"
    ulz_netns_start_responder "host$delay" "$delay"
    addr=$(ulz_netns_addr "$index" 2)
    hosts+=("$addr")
    if [[ $index -eq 1 ]]; then config+="2=$addr\r\n3=$addr\r\n"; else config+="$((index + 2))=$addr\r\n"; fi
    index=$((index + 1))
done
printf '%b' "$config" >"$settings/config.ini"
db=$out/data/UlvekLineZelk/history.sqlite

# Logical size of the database in bytes and its monitor records, as a reader
# sees them (the WAL's committed pages included).
db_state() {
    /usr/bin/python3 - "$db" <<'EOF'
import sqlite3, sys
c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=10)
pages = c.execute("PRAGMA page_count").fetchone()[0]
size = c.execute("PRAGMA page_size").fetchone()[0]
records = c.execute("SELECT count(*) FROM monitor").fetchone()[0]
print(pages * size, records)
EOF
}
cpu_ticks() {  # utime + stime of a pid, in clock ticks
    # The command name is in parentheses and may hold spaces: cut after it.
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    read -r -a f <<<"$stat"
    echo $((f[11] + f[12]))
}
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }  # floating-point arithmetic

echo "monitor: $minutes min, --interval $interval --probes $probes, hosts ${hosts[*]}"
echo "(20, 30, 40 ms); $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Started straight, so that $! is the monitor itself once ip has exec'd it.
XDG_DATA_HOME=$out/data ip netns exec "$(ulz_netns_name client)" "$ulz" --settings "$settings" \
    monitor --interval "$interval" --probes "$probes" >"$out/monitor.out" 2>"$out/monitor.err" &
pid=$!
ULZ_NETNS_PIDS+=("$pid")

# The first measurement after two rounds: the database exists, the memory has settled.
sleep $((2 * interval + 1))
[[ $(cat "/proc/$pid/comm" 2>/dev/null) == ulz ]] ||
    { cat "$out/monitor.err" >&2; ulz_netns_fail "the monitor is not running"; }
t0=$(date +%s.%N)
cpu0=$(cpu_ticks "$pid")
rss0=$(status_kb "$pid" VmRSS)
read -r size0 records0 <<<"$(db_state)"
printf '%6s %10s %10s %12s %8s\n' minute "cpu s" "rss KiB" "db bytes" records
printf '%6s %10.2f %10s %12s %8s\n' 0 "$(calc "$cpu0 / $hz")" "$rss0" "$size0" "$records0"

end=$(($(date +%s) + minutes * 60))
minute=0
while (($(date +%s) < end)); do
    sleep $((end - $(date +%s) < 300 ? end - $(date +%s) : 300))
    minute=$(((($(date +%s) - ${t0%.*}) + 30) / 60))
    kill -0 "$pid" 2>/dev/null || { cat "$out/monitor.err" >&2; ulz_netns_fail "the monitor ended by itself"; }
    read -r size records <<<"$(db_state)"
    printf '%6s %10.2f %10s %12s %8s\n' "$minute" "$(calc "$(cpu_ticks "$pid") / $hz")" \
        "$(status_kb "$pid" VmRSS)" "$size" "$records"
done

t1=$(date +%s.%N)
cpu1=$(cpu_ticks "$pid")
rss1=$(status_kb "$pid" VmRSS)
hwm=$(status_kb "$pid" VmHWM)
read -r size1 records1 <<<"$(db_state)"

kill -TERM "$pid"
stop=$(date +%s%N)
wait "$pid"
code=$?
stop_ms=$((($(date +%s%N) - stop) / 1000000))
others=()
for p in "${ULZ_NETNS_PIDS[@]}"; do [[ $p == "$pid" ]] || others+=("$p"); done
ULZ_NETNS_PIDS=("${others[@]}")

elapsed=$(calc "$t1 - $t0")
echo
echo "measured over $elapsed s"
printf 'CPU time: %.2f s, %.2f s per hour\n' "$(calc "($cpu1 - $cpu0) / $hz")" \
    "$(calc "($cpu1 - $cpu0) / $hz * 3600 / $elapsed")"
echo "resident memory: $rss0 KiB after the first rounds, $rss1 KiB at the end (peak $hwm KiB)"
per_day=$(awk "BEGIN { printf \"%d\", ($size1 - $size0) * 86400 / $elapsed }")
echo "database: $size0 -> $size1 bytes, $((records1 - records0)) records;" \
    "$((per_day / 1024)) KiB per day at ${interval} s," \
    "$((per_day * interval / 300 / 1024)) KiB per day at 300 s;" \
    "$(calc "($size1 - $size0) / ($records1 - $records0)") bytes per record"
echo "SIGTERM: ended after $stop_ms ms, exit status $code"
echo "file on disk after the end: $(stat -c %s "$db") bytes;" \
    "WAL: $(stat -c %s "$db-wal" 2>/dev/null || echo none)"
/usr/bin/python3 - "$db" <<'EOF'
import sqlite3, statistics, sys
c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print("integrity_check:", c.execute("PRAGMA integrity_check").fetchone()[0])
for host, n, probes, lost in c.execute(
        "SELECT host, count(*), sum(probes), sum(lost) FROM monitor GROUP BY host ORDER BY host"):
    medians = [m for (m,) in c.execute("SELECT median_ms FROM monitor WHERE host = ?", (host,))
               if m is not None]
    print(f"{host}: {n} records, median of medians {statistics.median(medians):.3f} ms,"
          f" lost {lost} of {probes}")
EOF

probe=$build/bench/ulz_history_window_probe
echo
if [[ -x $probe ]]; then
    echo "history window with a year of records (ulz_history_window_probe, offscreen):"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$out "$probe" 2>/dev/null
else
    echo "history window: not built (scripts/build.sh release ulz_history_window_probe)"
fi
