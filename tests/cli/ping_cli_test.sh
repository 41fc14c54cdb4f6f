#!/usr/bin/env bash
# `ulz` from the outside: its usage errors, the ping statistics test to
# 127.0.0.1 (real ICMP, root: raw socket) line by line, and SIGTERM, which
# ends the test with its final figures. Reaches nothing but loopback.
set -uo pipefail
ulz=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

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
            "ping 127.0.0.1 -i 0,1" "ping 127.0.0.1 -x" "--settings"; do
  # shellcheck disable=SC2086
  expect_status 2 "usage error '$args'" "$ulz" $args
  grep -q '^Usage : ulz' "$work/err" || fail "usage error '$args' without the usage on stderr"
  [ -s "$work/out" ] && fail "usage error '$args' wrote on stdout"
done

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

[ "$failures" -eq 0 ] || exit 1
echo "ulz: all checks passed"
