#!/usr/bin/env bash
# What `ulz history` costs on a large history: peak resident memory and
# elapsed time of each format (lines, CSV, JSON) over a history of RECORDS
# monitor records (1000000 by default) of 100 probes each, as
# `ulz monitor --interval 1 --probes 100` leaves them over days, written to
# /dev/null. Each ulz given is measured on the same history, so that two
# builds of the program can be set side by side.
#
# The database is made by the first ulz's own monitor (one round to
# 127.0.0.1, which needs root or ICMP sockets), then filled through SQLite
# with records of 3 hosts, 1 s apart. It goes into a scratch folder, removed
# on exit.
#
# usage: bench/history_print.sh [--records N] [ULZ...]   (default: build/src/cli/ulz)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
records=1000000
if [[ ${1:-} == --records ]]; then
    records=${2:-}
    shift 2
fi
[[ $records =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--records N] [ULZ...]" >&2; exit 2; }
programs=("$@")
[[ ${#programs[@]} -gt 0 ]] || programs=("$here/../build/src/cli/ulz")
for p in "${programs[@]}"; do
    [[ -x $p ]] || { echo "missing $p: scripts/build.sh release ulz" >&2; exit 2; }
done
[[ -x /usr/bin/python3 && -x /usr/bin/time ]] || { echo "/usr/bin/python3 and /usr/bin/time are needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
mkdir -p "$work/settings"
printf '[ping]\r\n1=2\r\n2=127.0.0.1\r\n3=127.0.0.1\r\n' >"$work/settings/config.ini"
"${programs[0]}" --settings "$work/settings" monitor --interval 86400 --probes 1 >/dev/null 2>&1 &
monitor=$!
db=$XDG_DATA_HOME/UlvekLineZelk/history.sqlite
for _ in $(seq 50); do [[ -s $db ]] && break; sleep 0.1; done
sleep 0.5
kill -TERM "$monitor"
wait "$monitor"
[[ -s $db ]] || { echo "the monitor made no history" >&2; exit 1; }

/usr/bin/python3 - "$db" "$records" <<'PY'
import random, sqlite3, struct, sys, time
db, count = sys.argv[1], int(sys.argv[2])
c = sqlite3.connect(db)
start = int(time.time() * 1000) - count * 1000
rng = random.Random(1)
def rows():
    for i in range(count):
        rtts = sorted(rng.uniform(10, 60) for _ in range(100))
        median = (rtts[49] + rtts[50]) / 2
        yield (f"10.0.0.{i % 3 + 1}", start + i * 1000, 60, 1, 100, 0, median,
               struct.pack("<100f", *rtts))
c.executemany("INSERT INTO monitor (host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows())
c.commit()
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
c.close()
PY
echo "history: $records monitor records of 100 probes, $(($(stat -c %s "$db") / 1048576)) MiB"
echo
printf '| %-40s | %-6s | %-14s | %-10s | %-12s | %-6s |\n' program format "peak memory" elapsed output status
printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "--------" "----------------" "------------" "--------------" "--------"
for p in "${programs[@]}"; do
    for format in text --csv --json; do
        args=(history)
        [[ $format != text ]] && args+=("$format")
        /usr/bin/time -f '%M %e' -o "$work/time" "$p" "${args[@]}" 2>"$work/err" | wc -c >"$work/bytes"
        status=${PIPESTATUS[0]}
        read -r peak elapsed < <(tail -1 "$work/time")
        printf '| %-40s | %-6s | %10s KiB | %8s s | %8s MiB | %-6s |\n' "$p" "${format#--}" "$peak" \
            "$elapsed" "$(($(cat "$work/bytes") / 1048576))" "$status"
        [[ -s $work/err ]] && sed 's/^/    /' "$work/err" | head -3
    done
done
