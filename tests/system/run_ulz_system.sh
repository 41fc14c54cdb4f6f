#!/usr/bin/env bash
# `ulz` against real lines: a client namespace and test hosts answering echo
# requests after 20 and 30 ms (the delayed responder), and for the throughput
# benchmark an FTP server (pyftpdlib) behind a link shaped by tbf.
#
#   measures: `ulz ping` (figures of the host's delay; --json with its
#     address and family); `ulz bench ping`, whose report has the window's
#     lines, whose certificate the verification window accepts, and which
#     the main window's benchmark, given the same replies, writes line for
#     line; its --json document, every figure the report's; `ulz bench debit
#     --json` over the shaped line: the report's lines, its certificate, its
#     figures, the server's address.
#   monitor: `ulz monitor --interval 5` for a minute, the 20 ms host silent
#     6 s in every 30, then SIGTERM: it ends within a second with status 0,
#     and the database holds one record per host and round, their round trips
#     to the microsecond around each delay and the losses the responder counted.
#
# usage: run_ulz_system.sh measures|monitor ULZ REPORT_CHECK
# The responder is $ULZ_RESPONDER. Exits 77 (skipped) without root or
# namespaces; everything it starts goes away on exit, failed or not.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -eq 3 && ($1 == measures || $1 == monitor) ]] ||
    { echo "usage: $0 measures|monitor ULZ REPORT_CHECK" >&2; exit 2; }
case=$1
ulz=$(realpath "$2")
check=$(realpath "$3")
[[ -x ${ULZ_RESPONDER:-} ]] || { echo "ULZ_RESPONDER does not name the responder" >&2; exit 2; }
if ! ulz_netns_available; then
    echo "SKIP: these tests need root and working network namespaces (ip netns)" >&2
    exit 77
fi
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "Debian's python3-pyftpdlib is needed (scripts/install-deps.sh)" >&2; exit 2; }

ulz_netns_begin
work=$ULZ_NETNS_TMP
settings=$work/settings
mkdir -p "$settings" "$work/run"
# The history goes there, never into the user's own.
export XDG_DATA_HOME=$work/data
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Runs ulz in the client namespace, in a scratch folder (the transfer's file).
in_client() { (cd "$work/run" && ulz_netns_exec client "$ulz" --settings "$settings" "$@"); }

ulz_netns_create_v4 client host20 host30
ulz_netns_link client host20 1
ulz_netns_link client host30 2
h20=$(ulz_netns_addr 1 2)
h30=$(ulz_netns_addr 2 2)
# Keys 2, 3 and 4 make the host list [h20, h30]: key 3 takes the first place
# for a machine without a region.
printf '[ping]\r\n1=4\r\n2=%s\r\n3=%s\r\n4=%s\r\n' "$h20" "$h20" "$h30" >"$settings/config.ini"

if [[ $case == monitor ]]; then
    drops=$work/drops
    ulz_netns_start_responder host20 20 --outage 30:6 --drop-log "$drops"
    outage_start=$(date +%s%N)
    ulz_netns_start_responder host30 30
    XDG_DATA_HOME=$XDG_DATA_HOME ip netns exec "$(ulz_netns_name client)" "$ulz" \
        --settings "$settings" monitor --interval 5 >"$work/monitor.out" 2>"$work/monitor.err" &
    pid=$!
    ULZ_NETNS_PIDS+=("$pid")
    # A minute, past the second silence (54 to 60 s); then SIGTERM right after
    # a round has written its records, with the next one seconds away, so that
    # every dropped request belongs to a recorded round.
    while (($(date +%s%N) - outage_start < 62000000000)); do sleep 0.5; done
    rounds=$(wc -l <"$work/monitor.out")
    for _ in $(seq 200); do
        (($(wc -l <"$work/monitor.out") >= rounds + 2)) && break
        sleep 0.05
    done
    kill -TERM "$pid"
    start=$(date +%s%N)
    wait "$pid"
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    # It has ended: the clean-up must not signal its pid, which may be reused.
    others=()
    for p in "${ULZ_NETNS_PIDS[@]}"; do [[ $p == "$pid" ]] || others+=("$p"); done
    ULZ_NETNS_PIDS=("${others[@]}")
    [[ $status -eq 0 ]] || fail "monitor: status $status ($(cat "$work/monitor.err"))"
    ((elapsed_ms < 1000)) || fail "monitor: SIGTERM took $elapsed_ms ms"
    /usr/bin/python3 - "$XDG_DATA_HOME/UlvekLineZelk/history.sqlite" "$work/monitor.out" \
        "$drops" "$h20" "$h30" <<'PY' || fail "monitor records (above)"
import sqlite3, statistics, struct, sys
db, printed, drops, h20, h30 = sys.argv[1:]
c = sqlite3.connect(db)
assert c.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
rows = c.execute("SELECT host, at_ms, span_s, probes, lost, median_ms, rtts FROM monitor"
                 " ORDER BY at_ms, id").fetchall()
lines = open(printed, encoding="utf-8").read().splitlines()
assert len(rows) == len(lines), (len(rows), lines)
dropped = len(open(drops).read().splitlines())
for host, delay in ((h20, 20), (h30, 30)):
    mine = [r for r in rows if r[0] == host]
    # A round every 5 s for a minute, one record per host and round (rounds
    # that outlast the interval on the silent host let ticks pass).
    assert 8 <= len(mine) <= 14, (host, len(mine))
    lost = 0
    for _, at, span, probes, n_lost, median, blob in mine:
        rtts = struct.unpack("<%df" % (len(blob) // 4), blob)
        assert span == 5 and probes == 20 and len(rtts) == probes - n_lost, (host, span, probes, n_lost, len(rtts))
        assert list(rtts) == sorted(rtts), rtts
        # Never before the host answers; a busy machine may stretch a few.
        assert all(delay <= r < 950 for r in rtts), (host, rtts)
        if rtts:
            assert abs(median - statistics.median(rtts)) < 1e-3, (median, rtts)
        lost += n_lost
    medians = [r[5] for r in mine if r[5] is not None]
    typical = statistics.median(medians)
    assert delay <= typical <= delay + 1.5, (host, medians)
    # Timed to the microsecond, not cut to whole milliseconds.
    assert any(abs(m - round(m)) > 1e-4 for m in medians), (host, medians)
    if delay == 30:
        assert lost == 0, (host, lost)
    else:
        assert lost == dropped and lost > 0, ("lost", lost, "dropped by the responder", dropped)
    print(f"{host}: {len(mine)} records, median {typical:.3f} ms, lost {lost}")
PY
    [[ $failures -eq 0 ]] || exit 1
    echo "ulz monitor on namespace hosts: all checks passed"
    exit 0
fi

ulz_netns_start_responder host20 20
ulz_netns_start_responder host30 30

# ulz ping: one line per reply, then the final figures; the minimum is the
# 20 ms host's delay (a busy machine may stretch a reply, never shorten one).
ms='[0-9]+(,[0-9]+)?ms'
in_client ping "$h20" -c 5 -i 0,2 >"$work/out" 2>"$work/err" || fail "ping: status $? ($(cat "$work/err"))"
lines=$(grep -Ec "^Actuel : [0-9]+ms  Min : [0-9]+ms  Moy : $ms  Max : [0-9]+ms  Echantillons : [1-5]  Coupure : 0s  PingZelk : [0-9]+pts$" "$work/out")
[[ $lines -eq 5 ]] || fail "ping: $lines reply lines of a 20 ms host: $(cat "$work/out")"
for figure in 'Minimum : 2[01]ms' "Moyenne : $ms" 'Maximum : [0-9]+ms' 'Echantillons : 5' 'Coupure : 0s'; do
    grep -Eqx "$figure" "$work/out" || fail "ping: no final '$figure': $(cat "$work/out")"
done
in_client --json ping "$h20" -c 3 -i 0,2 >"$work/ping.json" 2>"$work/err" || fail "ping --json: status $?"
/usr/bin/python3 - "$work/ping.json" "$h20" <<'PY' || fail "ping --json (above)"
import json, re, sys
j = json.load(open(sys.argv[1]))
stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
assert j["host"] == sys.argv[2] and j["address"] == sys.argv[2] and j["family"] == "IPv4", j
assert stamp.match(j["start"]) and stamp.match(j["end"]) and j["start"] <= j["end"], j
rtts = [r["rtt_ms"] for r in j["replies"]]
assert len(rtts) == 3 and all(r >= 20 for r in rtts) and min(rtts) <= 21, rtts
f = j["figures"]
assert f["samples"] == 3 and f["outage_s"] == 0, f
assert f["min_ms"] == min(rtts) and f["max_ms"] == max(rtts) and f["avg_ms"] <= f["max_ms"], (f, rtts)
PY

# ulz bench ping, as text, then as JSON: the window's lines, each host's
# figures of its delay, a certificate the verification window accepts.
in_client bench ping >"$work/bench.txt" 2>"$work/err" || fail "bench ping: status $? ($(cat "$work/err"))"
in_client --json bench ping >"$work/bench.json" 2>"$work/err" || fail "bench ping --json: status $?"
/usr/bin/python3 - "$check" "$work/bench.txt" "$work/bench.json" "$h20" "$h30" <<'PY' || fail "bench ping (above)"
import json, re, subprocess, sys
check, text, doc, h20, h30 = sys.argv[1:]
printed = open(text, encoding="utf-8").read().splitlines()
j = json.load(open(doc, encoding="utf-8"))
n = r"([0-9]+(?:,[0-9]+)?)"
form = ["BenchMark Ping démarré.", "", "Région : ", "Modem : ", "Forfait : "]
for host in (h20, h30):
    form += ["", " ", " Test de ping sur %s :" % re.escape(host), "     Minimum : %sms" % n,
             "     Moyenne : %sms" % n, "     Maximum : %sms" % n]
form += ["", " ", " Résultats finaux :", "       Minimum : %sms" % n, "       Moyenne : %sms" % n,
         "       Maximum : %sms" % n, "       Coupures : %ss" % n, "", "  Score : ([0-9]+) PingZelk",
         "", "Certificat d'authenticité : ([0-9]+)"]

def figures(lines):
    assert len(lines) == len(form), "\n".join(lines)
    got = []
    for pattern, line in zip(form, lines):
        m = re.fullmatch(pattern, line)
        assert m, (pattern, line)
        got += m.groups()
    return got

def number(text):
    return float(text.replace(",", "."))

for lines in (printed, j["report"]):
    got = figures(lines)
    # Each host's minimum its delay; a busy machine may stretch a reply.
    for block, delay in ((got[0:3], 20), (got[3:6], 30)):
        assert delay <= number(block[0]) <= delay + 2, block
        assert number(block[0]) <= number(block[1]) <= number(block[2]), block
    mn, moy, mx, coup, score, cert = got[6:]
    v = subprocess.run([check, "verify-ping", mn, moy, mx, coup, score, cert],
                       capture_output=True, text=True)
    assert v.returncode == 0, ("verification", v.stdout, v.stderr)

# The JSON document: every figure the report's, the hosts and their addresses.
got = figures(j["report"])
names = ["host1.min", "host1.avg", "host1.max", "host2.min", "host2.avg", "host2.max",
         "min", "avg", "max", "outage"]
assert list(j["figures"]) == names, j["figures"]
assert [j["figures"][k] for k in names] == [number(g) for g in got[:10]], (j["figures"], got)
assert j["scores"]["ping"] == int(got[10]) and j["certificate"] == got[11], j
assert j["hosts"] == [h20, h30], j["hosts"]
assert j["addresses"] == [{"host": h, "address": h, "family": "IPv4"} for h in (h20, h30)], j["addresses"]
stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
assert stamp.match(j["start"]) and stamp.match(j["end"]) and j["start"] < j["end"], j

# The main window's benchmark, given the same replies, writes the same report.
replies = "".join("%s %s\n" % (r["host"], "null" if r["rtt_ms"] is None else r["rtt_ms"])
                  for r in j["replies"])
assert len(j["replies"]) == 20, j["replies"]
w = subprocess.run([check, "replay-ping", h20, h30], input=replies, capture_output=True, text=True)
assert w.returncode == 0, w.stderr
assert w.stdout.splitlines() == j["report"], (w.stdout, j["report"])
PY

# ulz bench debit --json over the shaped line (8 Mbit/s down, 2 Mbit/s up)
# against the FTP server: the window's lines, the certificate, the figures.
ulz_netns_create_v4 server
ulz_netns_link client server 3
ulz_netns_shape client server 3 8mbit 2mbit 16kb
srv=$(ulz_netns_addr 3 2)
mkdir -p "$work/files"
for i in 1 2 3 4; do head -c $((512 * 1024 * i)) /dev/urandom >"$work/files/fic$i"; done
ulz_netns_exec server /usr/bin/python3 "$here/../support/ftp_server.py" --dir "$work/files" \
    --address "$srv" --port 21 --ready-file "$work/ftp.ready" 2>"$work/ftp.err" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $work/ftp.ready ]] && break; sleep 0.05; done
[[ -s $work/ftp.ready ]] || { cat "$work/ftp.err" >&2; ulz_netns_fail "the FTP server did not start"; }
printf '[ftp]\r\n0=4\r\n1=fic1\r\n2=fic2\r\n3=fic3\r\n4=fic4\r\n[ftpserv]\r\n0=%s\r\n1=%s\r\n10=21\r\n11=21\r\n' \
    "$srv" "$srv" >>"$settings/config.ini"
in_client --json bench debit --interface v3-server --down 4000000 --up 1000000 \
    >"$work/debit.json" 2>"$work/err" || fail "bench debit: status $? ($(cat "$work/err"))"
/usr/bin/python3 - "$check" "$work/debit.json" "$srv" <<'PY' || fail "bench debit (above)"
import json, re, subprocess, sys
check, doc, srv = sys.argv[1:]
j = json.load(open(doc, encoding="utf-8"))
n = r"(-?[0-9]+(?:,[0-9]+)?)"
rate = n + r"(?:ko/s|kbps)"
form = ["BenchMark Débits démarré.", "", "Région : ", "Modem : ", "Forfait : "]
for way in ("descendant", "remontant"):
    form += ["", " ", " Test de débit %s sur %s :" % (way, re.escape(srv)),
             "     Débit FTP moyen : %s \\(%s%% du forfait\\)" % (rate, n),
             "     Débit Ethernet moyen : %s \\(Pertes: %s%%\\)" % (rate, n),
             "     Instabilité : " + n, "     Performances burst : " + n,
             "     Vitesse max théorique : " + rate]
form += ["", "  Score : (-?[0-9]+) LineZelk", "  Score : (-?[0-9]+) DébitZelk", "",
         "Certificat d'authenticité : ([0-9]+)"]
# The latency under load, when measured, has its own block after the certificate.
lines = j["report"]
assert len(lines) >= len(form), "\n".join(lines)
got = []
for pattern, line in zip(form, lines):
    m = re.fullmatch(pattern, line)
    assert m, (pattern, line)
    got += m.groups()
def number(text):
    return float(text.replace(",", "."))
names = [d + k for d in ("down.", "up.")
         for k in ("ftp", "plan_share", "ethernet", "loss", "instability", "burst", "max")]
assert list(j["figures"])[:14] == names, j["figures"]
assert [j["figures"][k] for k in names] == [number(g) for g in got[:14]], (j["figures"], got)
# The latency block's medians are the JSON's latency figures, as the block
# rounds them (to a tenth of a millisecond).
def tenth(shown, exact):
    return abs(number(shown) - exact) <= 0.05 + 1e-9
block = lines[len(form):]
latency = {k: v for k, v in j["figures"].items() if k.startswith("latency.")}
assert list(j["figures"])[14:] == list(latency), j["figures"]
if latency:
    assert block[:2] == ["", "Latence sous charge (hors certificat) :"], block
    idle = re.fullmatch(r"Au repos : médiane %s ms \(.*\)" % n, block[2])
    assert idle and tenth(idle.group(1), latency["latency.idle.median"]), (block, latency)
    for way, key in (("Download", "down"), ("Upload", "up")):
        m = re.match(r"%s : médiane %s ms, 90e centile %s ms" % (way, n, n),
                     next(l for l in block if l.startswith(way)))
        assert m and tenth(m.group(1), latency["latency.%s.median" % key]), (block, latency)
        assert tenth(m.group(2), latency["latency.%s.p90" % key]), (block, latency)
assert j["scores"]["line"] == int(got[14]) and j["scores"]["debit"] == int(got[15]), j["scores"]
assert j["certificate"] == got[16], j["certificate"]
# Each direction measured on its own way: not above the line's 8 Mbit/s
# (1000 ko/s) down and 2 Mbit/s up (how close is the benchmarks' business).
f = j["figures"]
assert 0 < f["up.ftp"] <= 250 * 1.05 < f["down.ftp"] <= 1000 * 1.05, f
assert j["plan_down"] == 4000000 and j["plan_up"] == 1000000 and j["interface"].startswith("v3-server"), j
assert j["addresses"] == [{"host": srv, "address": srv, "family": "IPv4"}], j["addresses"]
# The throughput group of the verification window: the upload's FTP rate and
# losses, the download's instability, the upload's burst, the line score.
ftp_up = re.search(r"Débit FTP moyen : (\S+)", lines[lines.index(" Test de débit remontant sur %s :" % srv) + 1]).group(1)
deb_args = [ftp_up, got[10], got[4], got[12], got[14], got[16]]
v = subprocess.run([check, "verify-debit"] + deb_args, capture_output=True, text=True)
assert v.returncode == 0, ("verification", deb_args, v.stdout, v.stderr)
PY

[[ $failures -eq 0 ]] || exit 1
echo "ulz on namespace lines: all checks passed"
