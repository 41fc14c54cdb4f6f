#!/usr/bin/env bash
# The simulated line of scripts/demo-line.sh, seen from the root namespace
# where the program runs: every ping host answers with its delay, the FTP
# server serves at the shaped rate and takes uploads, the settings folder
# names them, and `down` leaves nothing behind. `up` twice and `down` twice
# behave. Two lines up together widen net.ipv4.ping_group_range to cover both
# owners and the range as it was, and the last one down puts it back, also
# after a crash; a line in use is neither replaced nor taken down by another
# `up` or `down`; interfaces, namespaces and folders of a line's names that
# demo-line.sh did not make are left alone. The lines get names and /24s of
# their own, so a line a user has up is not touched.
#
# usage: demo_line_system_test.sh   (ULZ_RESPONDER names the delayed responder)
# Exits 77 (skipped) without root, namespaces, tc, ping, curl or pyftpdlib.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
demo=$here/../../scripts/demo-line.sh

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "the simulated line needs root"
ip netns add "ulz-$$-probe" 2>/dev/null || skip "ip netns add does not work here"
ip netns del "ulz-$$-probe"
for tool in tc ping curl setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || skip "Debian's python3-pyftpdlib is not installed"
[[ -x ${ULZ_RESPONDER:-} ]] || { echo "ULZ_RESPONDER does not name the responder" >&2; exit 2; }

name=ulzt$$
name=${name:0:10}
# Lines beside the first one, for the two lines, the line in use and the
# unmarked parts.
line_a=${name:0:9}a
line_b=${name:0:9}b
line_c=${name:0:9}c
# Four free /24s, looked for from a place of this run's own, so that runs at
# the same time on one machine rarely pick the same ones.
nets=()
start=$(($$ % 254 + 1))
for c in $(seq "$start" 254) $(seq 1 $((start - 1))); do
    if [[ -z $(ip -4 route show "10.215.$c.0/24") ]]; then
        nets+=("10.215.$c")
        [[ ${#nets[@]} -eq 4 ]] && break
    fi
done
[[ ${#nets[@]} -eq 4 ]] || { echo "no four free 10.215.x.0/24 here" >&2; exit 1; }
net=${nets[0]}

# The outage comes 6 s after the start and lasts 3 s, so the test can see it.
up_args=(--name "$name" --net "$net" --owner nobody --delay 24 --jitter 0.5 --hosts 3
    --outage 9:3 --down-kbit 2048 --up-kbit 256)
work=$(mktemp -d)
machine_range=$(awk '{ print $1, $2 }' /proc/sys/net/ipv4/ping_group_range)
standin=""
cleanup() {
    [[ -n $standin ]] && kill -KILL "$standin" 2>/dev/null && wait "$standin" 2>/dev/null
    local line
    for line in "$name" "$line_a" "$line_b" "$line_c"; do
        "$demo" down --name "$line" >/dev/null 2>&1
        rm -f "/run/ulz-demo-lines/in-use/$line"
    done
    ip link del "$line_c" 2>/dev/null
    ip netns del "$line_c-line" 2>/dev/null
    [[ -e /run/$line_c/keep ]] && rm -rf "/run/$line_c"
    sysctl -q -w "net.ipv4.ping_group_range=$machine_range"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# The test's own ping goes before the machine's other work, at a real-time
# priority as the line's responders do: its round trips are then the line's,
# not the time it waited for a processor while other tests run.
timely=()
chrt -f 10 true 2>/dev/null && timely=(chrt -f 10)

# Round trips of five pings to one address, as "min median max" in ms.
rtts() {
    "${timely[@]}" ping -n -c 5 -i 0.2 -W 1 "$1" 2>/dev/null |
        awk -F'time=' '/ time=/ { split($2, f, " "); print f[1] }' | sort -g |
        awk '{ t[NR] = $1 } END { if (NR) print t[1], t[int((NR + 1) / 2)], t[NR] }'
}

# says COMMAND OPTIONS...: demo-line.sh succeeds, its messages in $work/said;
# refuses COMMAND OPTIONS...: it fails, likewise.
says() {
    "$demo" "$@" >/dev/null 2>"$work/said"
}
refuses() {
    ! says "$@"
}

within() {  # within VALUE EXPECTED TOLERANCE
    awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN { exit !(v != "" && v >= e - t && v <= e + t) }'
}

# Whether a process has ended: gone, or a zombie its new parent has yet to reap.
ended() {
    local state
    for _ in $(seq 40); do
        state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
        [[ -z $state || $state == Z ]] && return 0
        sleep 0.05
    done
    return 1
}

# The host's delay: its fastest reply and the middle one within 2 ms of it. A
# busy machine may hold one reply back; the line itself never answers sooner.
host_answers() {  # host_answers ADDRESS DELAY_MS
    local min median max
    read -r min median max < <(rtts "$1")
    echo "   $1: min $min, median $median, max $max ms (expected $2 ± 2)"
    within "$min" "$2" 2 && within "$median" "$2" 2
}

ping_range=$(cat /proc/sys/net/ipv4/ping_group_range)
settings=$("$demo" up "${up_args[@]}") || { echo "FAILED: up" >&2; exit 1; }
check "up prints the settings folder" test -d "$settings"

# Host 3 is silent from 6 to 9 s after its responder started, and again every
# 9 s. Its responder's age sets the start of 30 pings 0.2 s apart from 5 s into
# one period on: their lost replies make one run of about 15, and the last
# ones come back. A slow `up` only shifts this to a later period.
responder_age() {
    local pid
    for pid in $(ip netns pids "$name-line"); do
        if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- '--outage'; then
            awk -v tick="$(getconf CLK_TCK)" 'NR == FNR { up = $1; next } { print up - $22 / tick }' \
                /proc/uptime "/proc/$pid/stat"
            return 0
        fi
    done
    return 1
}
age=$(responder_age) || { echo "FAILED: no responder with an outage" >&2; exit 1; }
lead=$(awk -v a="$age" 'BEGIN { t = 5; while (t < a) t += 9; print t - a }')
(sleep "$lead" && exec ping -n -c 30 -i 0.2 -W 1 "$net.13") >"$work/outage" 2>&1 &
outage_ping=$!

# The hosts, with the delays of --delay 24: 24, 31, 47 ms; host 3 once its
# outage is over.
check "host 1 answers after 24 ms" host_answers "$net.11" 24
check "host 2 answers after 31 ms" host_answers "$net.12" 31

lost_run() {  # the longest run of missing sequence numbers in the ping output
    awk -F'icmp_seq=' '/icmp_seq=/ { split($2, f, " "); got[f[1]] = 1 }
        END { run = 0; best = 0
              for (i = 1; i <= 30; i++) { if (got[i]) run = 0; else if (++run > best) best = run }
              print best }' "$1"
}

wait "$outage_ping"
run=$(lost_run "$work/outage")
echo "   host 3: longest run of lost replies $run (expected 15 ± 2)"
check "host 3 is silent for its outage" within "$run" 15 2
check "host 3 answers after its outage" grep -q 'icmp_seq=30 ' "$work/outage"
check "host 3 answers after 47 ms" host_answers "$net.13" 47

# Download: the shaper charges whole frames (1514 bytes for 1448 bytes of
# data with TCP timestamps), so the payload rate is that share of the line's.
expected=$(awk 'BEGIN { printf "%.0f", 2048000 / 8 * 1448 / 1514 }')
read -r size start total < <(curl -s -P - -o "$work/fic2M" \
    -w '%{size_download} %{time_starttransfer} %{time_total}\n' --max-time 30 \
    "ftp://$net.2:2121/fic2M")
rate=$(awk -v s="$size" -v a="$start" -v b="$total" 'BEGIN { if (b > a) printf "%.0f", s / (b - a) }')
echo "   download: $size bytes at $rate B/s (expected $expected ± 5 %)"
check "fic2M comes whole" test "$size" = 2097152
check "download at the shaped rate" awk -v r="$rate" -v e="$expected" 'BEGIN { exit !(r != "" && r >= e * 0.95 && r <= e * 1.05) }'

head -c 65536 /dev/urandom >"$work/up"
check "anonymous upload" curl -s -P - -T "$work/up" --max-time 30 "ftp://$net.2:2121/up"
check "the upload is stored whole" cmp -s "$work/up" "/run/$name/ftp/up"

# The settings folder names the line.
check "config.ini names the hosts" grep -qx "2=$net.11" "$settings/config.ini"
check "config.ini names the FTP server" grep -qx "11=2121" "$settings/config.ini"
position=$(ip -o link show | awk -F': ' -v w="$name" '{ sub(/@.*/, "", $2) } $2 == w { print NR - 1 }')
check "perso.ini selects the line's interface ($position)" grep -qx "interface=$position" "$settings/perso.ini"
check "the settings folder belongs to its owner" test "$(stat -c %U "$settings")" = nobody

pids=$(ip netns pids "$name-line")
check "up again replaces the line" "$demo" up "${up_args[@]}" >/dev/null
for pid in $pids; do
    check "up again ended the earlier process $pid" ended "$pid"
done
check "one line after up twice" test "$(ip -o link show | grep -c ": $name@")" = 1
check "host 1 answers after up twice" host_answers "$net.11" 24

pids=$(ip netns pids "$name-line")
check "down" "$demo" down --name "$name"
check "down again" "$demo" down --name "$name"
check "no namespace left" bash -c "! ip netns list | grep -q '^$name-line'"
check "no interface left" bash -c "! ip link show $name >/dev/null 2>&1"
check "no qdisc left" bash -c "! tc qdisc show | grep -q 'dev $name '"
check "no route left" test -z "$(ip -4 route show "$net.0/24")"
check "no state left" test ! -e "/run/$name"
for pid in $pids; do
    check "process $pid ended" ended "$pid"
done
check "ping_group_range as it was" test "$(cat /proc/sys/net/ipv4/ping_group_range)" = "$ping_range"
check "status says down" bash -c "! '$demo' status --name '$name' >/dev/null"

# Two lines' ping permission. The administrator allowed groups 100 to 200;
# the owners' groups are 1 (daemon) and 65534 (nobody), outside that range.
# Another line up here would take part in the range: then this part is skipped.
small_up() {  # small_up NAME NET OWNER: a line, quietly
    "$demo" up --name "$1" --net "$2" --owner "$3" >/dev/null
}
range_is() {
    test "$(awk '{ print $1, $2 }' /proc/sys/net/ipv4/ping_group_range)" = "$1"
}
crash() {  # crash NAME: the namespace and its processes gone, the state left
    local pid
    for pid in $(ip netns pids "$1-line"); do
        kill -KILL "$pid"
    done
    ip netns del "$1-line"
    # The kernel frees the namespace, and its end of the veth pair, a little later.
    for _ in $(seq 100); do
        ip link show dev "$1" >/dev/null 2>&1 || break
        sleep 0.05
    done
}
others=""
for entry in /run/ulz-demo-lines/lines/*; do
    [[ -e /run/netns/${entry##*/}-line ]] && others+=" ${entry##*/}"
done
if [[ -n $others ]]; then
    echo "   (the ping range of two lines is not checked: lines$others are up here)"
else
    sysctl -q -w "net.ipv4.ping_group_range=100 200"
    check "up of a line of daemon" small_up "$line_a" "${nets[1]}" daemon
    check "the range covers 100-200 and group 1" range_is "1 200"
    check "up of a line of nobody" small_up "$line_b" "${nets[2]}" nobody
    check "the range covers 100-200 and groups 1 and 65534" range_is "1 65534"
    check "down of the first line" "$demo" down --name "$line_a"
    check "the range covers 100-200 and the second owner's group" range_is "100 65534"
    check "down of the second line" "$demo" down --name "$line_b"
    check "the range is the administrator's again" range_is "100 200"

    check "up of the second line again" small_up "$line_b" "${nets[2]}" nobody
    crash "$line_b"
    check "up beside a crashed line" small_up "$line_a" "${nets[1]}" daemon
    check "the crashed line's owner no longer counts" range_is "1 200"
    check "down of the line beside the crashed one" "$demo" down --name "$line_a"
    check "the range is the administrator's after a crash" range_is "100 200"
    check "down of the crashed line" "$demo" down --name "$line_b"
    check "the crashed line leaves no state" test ! -e "/run/$line_b"
    check "the range stays the administrator's" range_is "100 200"
    sysctl -q -w "net.ipv4.ping_group_range=$machine_range"
fi

# A line in use: a stand-in for scripts/run.sh holds its in-use lock through
# descriptor 9 while its program would run. Another `up` or `down` of it
# refuses and leaves it whole; once the holder is gone (a crash), `up`
# replaces it.
lock=$("$demo" use-lock --name "$line_a")
(
    exec 9<"$lock" || exit 1
    "$demo" up --name "$line_a" --net "${nets[1]}" --owner nobody --lock-fd 9 >/dev/null || exit 1
    : >"$work/standin-up"
    exec sleep 600
) &
standin=$!
for _ in $(seq 600); do
    [[ -e $work/standin-up ]] || ! kill -0 "$standin" 2>/dev/null && break
    sleep 0.05
done
check "up of a line with a lock held for its user" test -e "$work/standin-up"
pids=$(ip netns pids "$line_a-line" | sort)
check "up of a line in use refuses" refuses up --name "$line_a" --net "${nets[1]}" --owner nobody
check "the refusal names the line and another name" grep -q "line $line_a is in use.*--name" "$work/said"
check "down of a line in use refuses" refuses down --name "$line_a"
check "the line in use keeps its processes" test -n "$pids" -a "$(ip netns pids "$line_a-line" | sort)" = "$pids"
check "the line in use keeps its settings" test -f "/run/$line_a/settings/config.ini"
check "the line in use answers" ping -n -q -c 1 -W 1 "${nets[1]}.11" >/dev/null
kill -KILL "$standin"
wait "$standin" 2>/dev/null
standin=""
check "up replaces a line whose user crashed" small_up "$line_a" "${nets[1]}" nobody
for pid in $pids; do
    check "up ended the crashed line's process $pid" ended "$pid"
done
check "down of the replaced line" "$demo" down --name "$line_a"

# Parts of a line's names that demo-line.sh did not make: `up` refuses and
# says so, `down` leaves them and names them. Each is known by its identity
# (interface index, an alias inside the namespace, a file of its own), so that
# a part of the same name made anew does not pass for it. A namespace made
# after the line's own one crashed may get the crashed one's inode again.
make_unmarked() {
    case $1 in
    interface) ip link add "$line_c" type veth peer name "${line_c}p" ;;
    namespace) ip netns add "$line_c-line" && ip -n "$line_c-line" link set dev lo alias "test $$" ;;
    namespace-after-crash)
        small_up "$line_c" "${nets[3]}" nobody && crash "$line_c" && make_unmarked namespace
        ;;
    folder) mkdir "/run/$line_c" && echo keep >"/run/$line_c/keep" ;;
    esac
}
unmarked_identity() {
    case $1 in
    interface) cat "/sys/class/net/$line_c/ifindex" 2>/dev/null ;;
    namespace*) ip -n "$line_c-line" link show dev lo 2>/dev/null | grep -x "    alias test $$" ;;
    folder) cat "/run/$line_c/keep" 2>/dev/null ;;
    esac
}
unmarked_there() {
    test -n "$1" -a "$(unmarked_identity "$kind")" = "$1"
}
remove_unmarked() {
    case $1 in
    interface) ip link del "$line_c" ;;
    namespace*) ip netns del "$line_c-line" ;;
    folder) rm -rf "/run/$line_c" ;;
    esac
}
for kind in interface namespace namespace-after-crash folder; do
    make_unmarked "$kind" || { echo "FAILED: cannot make an unmarked $kind" >&2; failures=$((failures + 1)); continue; }
    identity=$(unmarked_identity "$kind")
    check "up refuses beside an unmarked $kind" refuses up --name "$line_c" --net "${nets[3]}" --owner nobody
    check "up says the $kind is not its own" grep -q "not made by demo-line.sh.*${kind%-after-crash}" "$work/said"
    check "up leaves the unmarked $kind" unmarked_there "$identity"
    check "down beside an unmarked $kind" says down --name "$line_c"
    check "down leaves the unmarked $kind" unmarked_there "$identity"
    check "down names the unmarked $kind" grep -q "not made by demo-line.sh.*${kind%-after-crash}" "$work/said"
    "$demo" down --name "$line_c" >/dev/null 2>&1
    remove_unmarked "$kind"
done

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
