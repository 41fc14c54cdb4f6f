#!/usr/bin/env bash
# `ulz` from the outside: its usage errors, the ping statistics test to
# 127.0.0.1 (real ICMP, root: raw socket) line by line, SIGTERM, which ends
# the test with its final figures, a host nothing reaches and a monitor
# without ICMP permission, and both benchmarks to their report, the
# throughput one against an FTP server of the tests on a shaped loopback,
# with the warning of a download under the plan, without an interface, and
# with a download too short to measure. Reaches nothing but loopback, its
# own and those of network namespaces it makes.
set -uo pipefail
ulz=$(realpath "$1")
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# The history goes there, never into the user's own.
export XDG_DATA_HOME=$work/data
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# ends_at_term WHAT PID: SIGTERM ends the process PID within 5 s, or WHAT
# fails (and the process is killed).
ends_at_term() {
  kill -TERM "$2"
  for _ in $(seq 50); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$2" 2>/dev/null; then
    fail "$1: SIGTERM did not end it within 5 s"
    kill -KILL "$2"
  fi
  wait "$2" 2>/dev/null
}

expect_status() {  # STATUS DESCRIPTION COMMAND...
  local want=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: status $got, not $want ($(head -c 300 "$work/err"))"
}

expect_status 0 "--help" "$ulz" --help
grep -q '^Usage : ulz' "$work/out" || fail "--help prints no usage"
for args in "" "bogus" "ping" "ping a b" "ping 127.0.0.1 -c 0" "ping 127.0.0.1 -c 2,5" \
            "ping 127.0.0.1 -i 0,1" "ping 127.0.0.1 -x" "--settings" "bench" "bench web" \
            "bench ping --down 1000" "bench debit --down 0" "bench debit --up 12k" \
            "bench debit --interface" "monitor --interval 0" "monitor --probes" "history --kind web" \
            "history --since 2026-13-01" "history --csv --json"; do
  # shellcheck disable=SC2086
  expect_status 2 "usage error '$args'" "$ulz" $args
  grep -q '^Usage : ulz' "$work/err" || fail "usage error '$args' without the usage on stderr"
  [ -s "$work/out" ] && fail "usage error '$args' wrote on stdout"
done

# A FIFO in the history's place: refused at once with a message, not waited on.
fifo_data=$work/fifo-data
mkdir -p "$fifo_data/UlvekLineZelk"
mkfifo "$fifo_data/UlvekLineZelk/history.sqlite"
XDG_DATA_HOME=$fifo_data timeout -s KILL 5 "$ulz" history >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "history on a FIFO: status $status, not 1 (137: it hung)"
grep -q "^ulz : L'historique $fifo_data/UlvekLineZelk/history.sqlite est refusé : .* n'est pas un fichier ordinaire" \
  "$work/err" || fail "history on a FIFO: $(cat "$work/err")"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the ping runs need root (raw ICMP socket)"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi

settings=$work/settings
expect_status 0 "ping -c 3" "$ulz" --settings "$settings" ping 127.0.0.1 -c 3 -i 0,2
lines=$(grep -c '^Actuel : [0-9]*ms  Min : .*  Echantillons : [1-3]  Coupure : 0s  PingZelk : [0-9]*pts$' "$work/out")
[ "$lines" -eq 3 ] || fail "ping -c 3 printed $lines reply lines: $(cat "$work/out")"
grep -qx -- '--- 127.0.0.1 ---' "$work/out" || fail "no final figures"
grep -qx 'Echantillons : 3' "$work/out" || fail "final samples not 3: $(cat "$work/out")"
grep -qx 'Coupure : 0s' "$work/out" || fail "outage on loopback"

# Without -c it runs until SIGTERM, then gives the figures it has and 0.
"$ulz" --settings "$settings" ping 127.0.0.1 -i 0,2 >"$work/out" 2>"$work/err" &
pid=$!
sleep 1.2
kill -TERM "$pid"
start=$(date +%s%N)
wait "$pid"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$status" -eq 0 ] || fail "SIGTERM: status $status ($(cat "$work/err"))"
[ "$elapsed_ms" -lt 1000 ] || fail "SIGTERM took $elapsed_ms ms to end the test"
grep -qx -- '--- 127.0.0.1 ---' "$work/out" || fail "SIGTERM: no final figures"

# Blocked outside its loop, writing into a full pipe that nobody reads,
# the test still ends at SIGTERM.
mkfifo "$work/full"
exec 4<>"$work/full"
head -c 65536 /dev/zero >"$work/full"
"$ulz" --settings "$settings" ping 127.0.0.1 -i 0,2 >"$work/full" 2>"$work/err" &
pid=$!
sleep 1.5
ends_at_term "ping blocked on a full pipe" "$pid"
exec 4<&-

# A host nothing reaches (a namespace of its own whose loopback is down:
# every request refused with "Network is unreachable"): the figures drawn
# from replies are absent, the reason is on stderr, the status says so.
unshare -n "$ulz" --settings "$settings" ping 127.0.0.1 -c 2 -i 0,2 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "ping unreachable: status $status, not 1"
for line in 'Minimum : -' 'Moyenne : -' 'Maximum : -' 'PingZelk : -' 'Echantillons : 2'; do
  grep -qx "$line" "$work/out" || fail "ping unreachable: no '$line': $(cat "$work/out")"
done
grep -q '^Actuel : Timeout  Min : -  Moy : -  Max : -  Echantillons : 1' "$work/out" ||
  fail "ping unreachable: reply line $(head -1 "$work/out")"
grep -qx 'ulz : aucune réponse de 127.0.0.1 : la requête vers 127.0.0.1 n.a pas pu partir : Network is unreachable' \
  "$work/err" || fail "ping unreachable: no reason on stderr: $(cat "$work/err")"
unshare -n "$ulz" --settings "$settings" --json ping 127.0.0.1 -c 1 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "ping --json unreachable: status $status, not 1"
/usr/bin/python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))["figures"]
assert f == {"min_ms": None, "avg_ms": None, "max_ms": None, "samples": 1, "outage_s": 0,
             "pingzelk": None}, f' "$work/out" || fail "ping --json unreachable: $(cat "$work/out")"

# The monitor without permission for ICMP (no CAP_NET_RAW, no group allowed
# the ping socket, in a namespace of its own): the reason once, status 1,
# and no record of losses that are the program's own.
unshare -n sh -c 'ip link set lo up && sysctl -qw net.ipv4.ping_group_range="1 0" &&
  exec setpriv --bounding-set=-net_raw --inh-caps=-net_raw "$@"' - \
  env XDG_DATA_HOME="$work/refused-data" timeout 10 "$ulz" --settings "$settings" monitor --interval 1 --probes 3 \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "monitor without ICMP: status $status, not 1 ($(cat "$work/err"))"
{ [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qi "ping" "$work/err"; } ||
  fail "monitor without ICMP: not the reason once: $(cat "$work/err")"
[ -s "$work/out" ] && fail "monitor without ICMP printed records: $(cat "$work/out")"
XDG_DATA_HOME=$work/refused-data "$ulz" history --kind monitor >"$work/out" 2>"$work/err"
[ -s "$work/out" ] && fail "monitor without ICMP recorded: $(cat "$work/out")"
# The ping benchmark there stops after ten refused requests, as the window's
# does, with that one reason.
refused=$work/refused
mkdir "$refused"
printf '[ping]\r\n1=2\r\n2=127.0.0.1\r\n3=127.0.0.1\r\n' >"$refused/config.ini"
unshare -n sh -c 'ip link set lo up && sysctl -qw net.ipv4.ping_group_range="1 0" &&
  exec setpriv --bounding-set=-net_raw --inh-caps=-net_raw "$@"' - \
  env XDG_DATA_HOME="$work/refused-data" timeout 30 "$ulz" --settings "$refused" bench ping \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "bench ping without ICMP: status $status, not 1 ($(cat "$work/err"))"
{ [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qi "ping" "$work/err"; } ||
  fail "bench ping without ICMP: not the reason once: $(cat "$work/err")"
[ -s "$work/out" ] && fail "bench ping without ICMP printed: $(cat "$work/out")"

# The ping benchmark over one host: ten replies, then the report of the
# results window, line for line, ending with its certificate.
bench=$work/bench
mkdir "$bench"
printf '[ping]\r\n1=2\r\n2=127.0.0.1\r\n3=127.0.0.1\r\n' >"$bench/config.ini"
expect_status 0 "bench ping" "$ulz" --settings "$bench" bench ping
report=$(cat "$work/out")
[ "$(head -1 <<<"$report")" = "BenchMark Ping démarré." ] || fail "bench ping report: $report"
grep -qx ' Test de ping sur 127.0.0.1 :' <<<"$report" || fail "bench ping: no host lines: $report"
grep -qx '  Score : [0-9]* PingZelk' <<<"$report" || fail "bench ping: no score: $report"
tail -1 <<<"$report" | grep -qx "Certificat d'authenticité : [0-9]*" ||
  fail "bench ping: the report does not end with its certificate: $report"

# The throughput benchmark against an FTP server on a loopback of its own
# (a network namespace of the test's), held to 8 Mbit/s so that each transfer
# lasts many analysis ticks (the machine's loopback moves the files in less
# than one, and they would give no figure), measured on lo.
srv=$work/srv
mkdir -p "$srv"
head -c 2000000 /dev/zero >"$srv/f4"
ns=ulz-cli-$$
ip netns add "$ns" || { echo "FAIL: no network namespace" >&2; exit 1; }
trap 'ip netns del "$ns"; rm -rf "$work"' EXIT
ip netns exec "$ns" sh -c 'ip link set lo mtu 1500 up && tc qdisc add dev lo root tbf rate 8mbit burst 32kb latency 400ms' ||
  fail "the shaped loopback"
in_ns() { (cd "$work" && ip netns exec "$ns" "$@"); }
ip netns exec "$ns" /usr/bin/python3 "$(dirname "$0")/../support/ftp_server.py" --dir "$srv" \
  --ready-file "$work/port" >"$work/ftp.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; ip netns del "$ns"; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
printf '[ftp]\r\n0=4\r\n1=f4\r\n2=f4\r\n3=f4\r\n4=f4\r\n[ftpserv]\r\n0=127.0.0.1\r\n1=127.0.0.1\r\n10=%s\r\n11=%s\r\n' \
  "$port" "$port" >>"$bench/config.ini"
in_ns "$ulz" --settings "$bench" bench debit --interface lo --down 8000000000 --up 1000000 \
  >"$work/out" 2>"$work/err"
status=$?
report=$(cat "$work/out")
[ "$status" -eq 0 ] || fail "bench debit: status $status ($(cat "$work/err"))"
for line in 'BenchMark Débits démarré.' ' Test de débit descendant sur 127.0.0.1 :' \
            ' Test de débit remontant sur 127.0.0.1 :' '  Score : [0-9]* LineZelk' '  Score : [0-9]* DébitZelk'; do
  grep -qx "$line" <<<"$report" || fail "bench debit: no line '$line': $report"
done
# The certificate line ends the defined report; only the latency block, which
# the certificate does not cover, may follow it.
sed -n "/^Certificat d'authenticité : [0-9]*$/,\$p" <<<"$report" | sed -n '2,3p' | paste -sd '|' |
  grep -qx "|Latence sous charge (hors certificat) :" ||
  fail "bench debit: the certificate line and the latency block do not end the report: $report"

# No interface to measure (perso.ini's position names none): no report, no
# record, status 1, and the interfaces there are named.
noif=$work/noif
mkdir "$noif"
cp "$bench/config.ini" "$noif/"
printf '[perso]\r\ninterface=999\r\n' >"$noif/perso.ini"
(cd "$work" && "$ulz" --settings "$noif" bench debit >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "bench debit without interface: status $status, not 1"
[ -s "$work/out" ] && fail "bench debit without interface printed: $(cat "$work/out")"
grep -q "^ulz : Choisissez l'interface réseau à mesurer : aucune ne l'est. Interfaces présentes : .*lo" \
  "$work/err" || fail "bench debit without interface: $(cat "$work/err")"

# A download too short for the analysis (a file of 100 octets: over before
# its first tick, or on a busy machine its bytes all after the one tick that
# saw it running): no figure, said on stderr, status 1, and the record marked failed, its
# unmeasured figures null. A history of its own.
short=$work/short
mkdir "$short"
head -c 100 /dev/zero >"$srv/tiny"
sed 's/=f4\r$/=tiny\r/' "$bench/config.ini" >"$short/config.ini"
in_ns env XDG_DATA_HOME="$work/short-data" "$ulz" --settings "$short" bench debit --interface lo \
  --down 8000000000 --up 1000000 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "bench debit too short: status $status, not 1 ($(cat "$work/err"))"
grep -A1 -x "ulz : Benchmark de débit incomplet :" "$work/err" |
  grep -q "^débit descendant non mesuré sur 127.0.0.1:$port : .* ; un fichier de test plus gros la permet" ||
  fail "bench debit too short: not said on stderr: $(cat "$work/err")"
grep -qx "     Débit FTP moyen : N/A (N/A du forfait)" "$work/out" ||
  fail "bench debit too short: report $(cat "$work/out")"
XDG_DATA_HOME=$work/short-data "$ulz" history --json >"$work/out" 2>"$work/err" || fail "history of the short benchmark"
/usr/bin/python3 -c '
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"]
assert len(b) == 1 and b[0]["failure"].startswith("débit descendant non mesuré"), b
f = b[0]["figures"]
assert f["down.ftp"] is None and f["down.plan_share"] is None and f["down.loss"] is None, f' \
  "$work/out" || fail "bench debit too short: record $(cat "$work/out")"

# The warning of a download under the plan, asked for two benchmarks in a
# row under 50 % of the plan: the line's 8 Mbit/s on a plan of 800 Mbit/s.
# The first benchmark of an empty history gives 0, the second prints its
# report, then the warning on stderr, and gives 3. A history of its own.
alert=$work/alert
mkdir "$alert"
cp "$bench/config.ini" "$alert/config.ini"
printf '[perso]\r\nalerte=1\r\nalerte_seuil=50\r\nalerte_fois=2\r\n' >"$alert/perso.ini"
for want in 0 3; do
  in_ns env XDG_DATA_HOME="$work/alert-data" "$ulz" --settings "$alert" bench debit --interface lo \
    --down 800000000 --up 1000000 >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$want" ] || fail "bench debit under the plan: status $status, not $want ($(cat "$work/err"))"
  grep -qx "Certificat d'authenticité : [0-9]*" "$work/out" ||
    fail "bench debit under the plan: no report: $(cat "$work/out")"
done
warning="ulz : Débit descendant sous le forfait : Les 2 derniers benchmarks de débit ont mesuré un débit"
warning+=" descendant sous 50 % du forfait ; le dernier : [0-9,]*ko/s, soit [0-9,]* % de 800000000 bps."
grep -qx "$warning" "$work/err" || fail "bench debit under the plan: no warning on stderr: $(cat "$work/err")"
grep -q "Débit descendant" "$work/out" && fail "bench debit under the plan: the warning on stdout"

# The history and the standard output in trouble, one row each: the history
# the command finds in its own data folder, the command, its status, and a
# pattern each of stderr and stdout must hold (empty: anything). The history
# made above serves as the sound one. A measurement's status is its own
# whatever becomes of its record; output that is lost is a failure, said.
sample=$XDG_DATA_HOME/UlvekLineZelk/history.sqlite
make_history() {  # KIND DATA_FOLDER
  local db=$2/UlvekLineZelk/history.sqlite
  case $1 in
    none) return ;;
    # A file where the data folder should be: no history can be made.
    unwritable) touch "$2"; return ;;
    below-plan) mkdir -p "$2/UlvekLineZelk"; cp "$work/alert-data/UlvekLineZelk/history.sqlite" "$db" ;;
    *) mkdir -p "$2/UlvekLineZelk"; cp "$sample" "$db" ;;
  esac
  /usr/bin/python3 - "$db" "$1" <<'PY'
import os, sqlite3, struct, sys
db, kind = sys.argv[1], sys.argv[2]
c = sqlite3.connect(db)
def monitor(count):
    rtts = struct.pack("<100f", *[20 + j / 64 for j in range(100)])
    c.executemany("INSERT INTO monitor (host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts)"
                  " VALUES (?, ?, 60, 1, 100, 0, 20.5, ?)",
                  ((f"10.0.0.{i % 3 + 1}", 1700000000000 + i * 1000, rtts) for i in range(count)))
if kind in ("newer", "below-plan"):
    c.execute("PRAGMA user_version=%d" % (c.execute("PRAGMA user_version").fetchone()[0] + 1))
elif kind in ("damaged", "large"):
    monitor(1728 if kind == "damaged" else 20000)
c.commit()
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
c.close()
if kind == "damaged":
    # Eight pages in the middle of the file overwritten.
    with open(db, "r+b") as f:
        f.seek(os.path.getsize(db) // 2 // 4096 * 4096)
        f.write(b"\xa5" * 8 * 4096)
PY
}
lost="^ulz : la sortie standard n'a pas pu être écrite"
certificate="^Certificat d'authenticité : [0-9]*$"
# shellcheck disable=SC2034 # the rows' commands use it
debit=(bench debit --interface lo --down 8000000000 --up 1000000)
# A sanitizer's runtime does not fit a limit on the data segment.
# shellcheck disable=SC2016 # expanded by the row's eval
large_json='(ulimit -d 32768 && "$ulz" history --json)'
# shellcheck disable=SC2016
grep -qa __asan_init "$ulz" && large_json='"$ulz" history --json'
row=0
while IFS='|' read -r name history command want err out; do
  row=$((row + 1))
  data=$work/fs-$row
  make_history "$history" "$data"
  (cd "$work" && XDG_DATA_HOME=$data eval "$command") >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$want" ] || fail "$name: status $status, not $want ($(head -c 400 "$work/err"))"
  [ -z "$err" ] || grep -q -- "$err" "$work/err" || fail "$name: stderr without '$err': $(head -c 400 "$work/err")"
  [ -z "$out" ] || grep -q -- "$out" "$work/out" || fail "$name: stdout without '$out': $(head -c 400 "$work/out")"
done <<ROWS
history of a newer version, printed|newer|"\$ulz" history|0|version plus récente|benchmark débit
history damaged in its middle|damaged|"\$ulz" history|1|malformed|
large history as JSON in 32 MiB of data|large|$large_json|0||"rtts_ms"
history on a full disk|sound|"\$ulz" history --csv >/dev/full|1|$lost (No space left on device)|
history on a closed stdout|sound|"\$ulz" history --json >&-|1|$lost (Bad file descriptor)|
ping on a full disk|none|"\$ulz" --settings "\$settings" ping 127.0.0.1 -c 2 -i 0,2 >/dev/full|1|$lost|
ping --json on a full disk|none|"\$ulz" --settings "\$settings" --json ping 127.0.0.1 -c 2 -i 0,2 >/dev/full|1|$lost|
ping on a closed stdout|none|"\$ulz" --settings "\$settings" ping 127.0.0.1 -c 2 -i 0,2 >&-|1|$lost|
bench debit on a full disk|none|in_ns "\$ulz" --settings "\$bench" "\${debit[@]}" >/dev/full|1|$lost|
bench debit, its history cannot be made|unwritable|in_ns "\$ulz" --settings "\$bench" "\${debit[@]}"|0|^ulz : .*historique|$certificate
bench debit under the plan, history of a newer version|below-plan|in_ns "\$ulz" --settings "\$alert" bench debit --interface lo --down 800000000 --up 1000000|3|Débit descendant sous le forfait|$certificate
ROWS
grep -q "version plus récente" "$work/err" || fail "bench debit, newer history: no note: $(cat "$work/err")"

# A server written with a user name and a password: they go to the server and
# nowhere else, not into the report, the messages, the history's file or what
# prints it; the server is recorded as written, less them.
ip netns exec "$ns" /usr/bin/python3 "$(dirname "$0")/../support/http_server.py" --dir "$srv" \
  --ready-file "$work/http-port" >"$work/http.log" 2>&1 &
web=$!
trap 'kill "$server" "$web" 2>/dev/null; ip netns del "$ns"; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/http-port" ] && break; sleep 0.1; done
url="http://u:secret@127.0.0.1:$(cat "$work/http-port")/"
creds=$work/creds
mkdir "$creds"
sed -e "s|^0=127.0.0.1\r\$|0=$url\r|" -e "s|^1=127.0.0.1\r\$|1=$url\r|" "$bench/config.ini" >"$creds/config.ini"
grep -q secret "$creds/config.ini" || fail "credentials: the settings were not made"
export XDG_DATA_HOME=$work/creds-data
in_ns "$ulz" --settings "$creds" "${debit[@]}" >"$work/creds-out" 2>"$work/creds-err"
status=$?
[ "$status" -eq 0 ] || fail "bench debit with credentials: status $status ($(cat "$work/creds-err"))"
for format in "" --csv --json; do
  # shellcheck disable=SC2086
  "$ulz" history $format >"$work/creds-history$format" 2>>"$work/creds-err" ||
    fail "history $format after the credentials"
done
grep -q "^  *{\"kind\": \"debit\", .*\"server\": \"${url/u:secret@/}\"" "$work/creds-history--json" ||
  fail "credentials: the server not recorded as written: $(cat "$work/creds-history--json")"
for file in "$work"/creds-out "$work"/creds-err "$work"/creds-history* "$XDG_DATA_HOME"/UlvekLineZelk/*; do
  grep -qa secret "$file" && fail "credentials: the password in $file"
done
export XDG_DATA_HOME=$work/data
kill "$web" 2>/dev/null
wait "$web" 2>/dev/null

# No server: both transfers fail, their messages come on stderr, the report
# is still printed, and the status says the measurement failed.
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
(cd "$work" && "$ulz" --settings "$bench" bench debit --interface lo >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "bench debit without server: status $status, not 1"
grep -q "^ulz : .*127.0.0.1:$port" "$work/err" || fail "bench debit without server: $(cat "$work/err")"
grep -qx "Certificat d'authenticité : [0-9]*" "$work/out" ||
  fail "bench debit without server: no report: $(cat "$work/out")"

# Each benchmark that reached its report is in the history, report and
# certificate as printed, figures as numbers.
/usr/bin/python3 - "$ulz" <<'PY' || fail "the history of the benchmarks (above)"
import json, subprocess, sys
out = subprocess.run([sys.argv[1], "history", "--json"], capture_output=True, text=True, check=True).stdout
benches = json.loads(out)["benchmarks"]
kinds = [b["kind"] for b in benches]
assert kinds == ["ping", "debit", "debit"], kinds
for b in benches:
    report = b["report"]
    at = report.index("Certificat d'authenticité : " + b["certificate"])
    assert report[at + 1:at + 3] in ([], ["", "Latence sous charge (hors certificat) :"]), report[at:]
    assert b["end"] >= b["start"], b
ping, debit = benches[0], benches[1]
assert ping["hosts"] == ["127.0.0.1"] and isinstance(ping["scores"]["ping"], int), ping
assert debit["plan_down"] == 8000000000 and debit["plan_up"] == 1000000 and debit["interface"].startswith("lo"), debit
assert all(isinstance(v, float) or isinstance(v, int) or v is None for v in debit["figures"].values())
defined = [k for k in debit["figures"] if not k.startswith("latency.")]
assert len(defined) == 14, debit["figures"]
assert debit["figures"]["latency.idle.median"] < 5, debit["figures"]
PY
expect_status 0 "history --csv" "$ulz" history --kind ping --csv
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "history --kind ping --csv: $(cat "$work/out")"
expect_status 0 "history --since tomorrow" "$ulz" history --since "$(date -d tomorrow +%F)"
[ -s "$work/out" ] && fail "history --since tomorrow printed $(cat "$work/out")"

# The monitor: a round a second, then SIGTERM ends it within a second; its
# records are in the history, one per host and round.
printf '[ping]\r\n1=4\r\n2=127.0.0.1\r\n3=127.0.0.1\r\n4=127.0.0.2\r\n' >"$settings/config.ini"
"$ulz" --settings "$settings" monitor --interval 1 --probes 4 >"$work/out" 2>"$work/err" &
pid=$!
sleep 3.5
kill -TERM "$pid"
start=$(date +%s%N)
wait "$pid"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$status" -eq 0 ] || fail "monitor: status $status ($(cat "$work/err"))"
[ "$elapsed_ms" -lt 1000 ] || fail "monitor: SIGTERM took $elapsed_ms ms"
printed=$(grep -c '  surveillance  127.0.0.[12]  médiane [0-9,]* ms  pertes 0/4$' "$work/out")
[ "$printed" -ge 6 ] || fail "monitor printed $printed records: $(cat "$work/out") $(cat "$work/err")"
expect_status 0 "history --kind monitor" "$ulz" history --kind monitor
[ "$(wc -l <"$work/out")" -eq "$printed" ] || fail "monitor: $printed printed, history holds $(cat "$work/out")"
command -v sqlite3 >/dev/null &&
  { [ "$(sqlite3 "$XDG_DATA_HOME/UlvekLineZelk/history.sqlite" 'PRAGMA integrity_check')" = ok ] ||
    fail "integrity_check"; }

# The monitor on a FIFO history says so and ends, as it does for any
# history it cannot write.
XDG_DATA_HOME=$fifo_data timeout -s KILL 5 "$ulz" --settings "$settings" monitor --interval 1 \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "monitor on a FIFO: status $status, not 1 (137: it hung)"
grep -q "n'est pas un fichier ordinaire" "$work/err" || fail "monitor on a FIFO: $(cat "$work/err")"

# SIGTERM ends a command that runs no event loop: `ulz history` held by a
# reader that reads nothing, its history doubled until its text fills the pipe.
big=$work/big-data
mkdir -p "$big/UlvekLineZelk"
chmod 700 "$big" "$big/UlvekLineZelk"
cp "$XDG_DATA_HOME/UlvekLineZelk/history.sqlite" "$big/UlvekLineZelk/"
/usr/bin/python3 - "$big/UlvekLineZelk/history.sqlite" <<'PY' || fail "doubling the history"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for _ in range(10):
    db.execute("INSERT INTO monitor (host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts)"
               " SELECT host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts FROM monitor")
db.commit()
PY
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
XDG_DATA_HOME=$big "$ulz" history >"$work/pipe" 2>"$work/err" &
pid=$!
sleep 1
ends_at_term "history held by its reader" "$pid"
exec 3<&-

[ "$failures" -eq 0 ] || exit 1
echo "ulz: all checks passed"
