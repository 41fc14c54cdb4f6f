#!/usr/bin/env bash
# A simulated home line for trying the program, as root:
#
#   scripts/demo-line.sh up [OPTIONS]     (cleans up a previous or crashed one first)
#   scripts/demo-line.sh down [--name N]  (removes everything; safe to repeat)
#   scripts/demo-line.sh status [--name N]
#
# `up` makes one network namespace, the line, joined to the root namespace by
# a veth pair shaped with tbf in both directions. The program runs in the root
# namespace, as any user, and sees the line as one more interface (ulz-demo).
# Behind it:
#   - ping hosts 10.214.0.11, .12, ... answering through the delayed responder
#     with slightly jittered delays; the third one (or the last) goes silent
#     for a few seconds every minute;
#   - an anonymous FTP server on 10.214.0.2:2121 holding fic1M, fic2M, fic4M
#     and fic8M and taking uploads;
#   - a settings folder for `UlvekLineZelk --settings DIR` whose config.ini
#     names those hosts, that server and the plan "ADSL 2048/256", and whose
#     perso.ini selects the line's interface and that plan.
# When the system refuses unprivileged ICMP sockets to the settings folder's
# owner (net.ipv4.ping_group_range), `up` widens that range to the owner's
# group, so the program pings without privileges; `down` puts it back.
# `up` prints the settings folder. Everything lives under /run/NAME and in the
# namespace NAME-line, so another shell finds it by name.
#
# Options of `up`:
#   --down-kbit N      rate towards the program, kbit/s (2048)
#   --up-kbit N        rate from the program, kbit/s (256)
#   --delay MS         round trip of the first host; the others add 7, 23, 35... (24)
#   --jitter MS        each reply's delay varies by up to ± this (0.5)
#   --hosts N          number of ping hosts, 3 to 9 (3)
#   --outage P:L       the outage host is silent the last L s of every P s (60:6)
#   --net A.B.C        the line's /24 in the root namespace (10.214.0)
#   --name NAME        names of the interface, namespace and state (ulz-demo)
#   --owner USER       who may write the settings folder ($SUDO_USER, else root)
#   --responder PATH   the delayed responder (build/tests/system/ulz_delayed_responder)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source=netns.sh
source "$here/netns.sh"

usage() {
    sed -n '2,/^set -u/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

die() {
    echo "demo-line: $*" >&2
    exit 1
}

command=${1:-}
[[ -n $command ]] || usage
shift

name=ulz-demo
down_kbit=2048
up_kbit=256
delay=24
jitter=0.5
hosts=3
outage=60:6
net=10.214.0
owner=${SUDO_USER:-root}
responder=${ULZ_RESPONDER:-$repo/build/tests/system/ulz_delayed_responder}
while [[ $# -gt 0 ]]; do
    [[ $# -ge 2 ]] || usage
    case $1 in
    --down-kbit) down_kbit=$2 ;;
    --up-kbit) up_kbit=$2 ;;
    --delay) delay=$2 ;;
    --jitter) jitter=$2 ;;
    --hosts) hosts=$2 ;;
    --outage) outage=$2 ;;
    --net) net=$2 ;;
    --name) name=$2 ;;
    --owner) owner=$2 ;;
    --responder) responder=$2 ;;
    *) usage ;;
    esac
    shift 2
done

# The name becomes an interface name (15 characters at most) and a folder.
[[ $name =~ ^[a-z][a-z0-9-]{0,9}$ ]] || die "bad --name $name (a-z, 0-9, -, at most 10)"
[[ $down_kbit =~ ^[0-9]+$ && $down_kbit -ge 8 ]] || die "bad --down-kbit $down_kbit"
[[ $up_kbit =~ ^[0-9]+$ && $up_kbit -ge 8 ]] || die "bad --up-kbit $up_kbit"
[[ $delay =~ ^[0-9]+$ && $delay -ge 1 && $delay -le 2000 ]] || die "bad --delay $delay"
[[ $jitter =~ ^[0-9]+([.][0-9]+)?$ ]] || die "bad --jitter $jitter"
[[ $hosts =~ ^[0-9]$ && $hosts -ge 3 ]] || die "bad --hosts $hosts (3 to 9)"
[[ $outage =~ ^[0-9]+:[0-9]+$ ]] || die "bad --outage $outage"
[[ $net =~ ^10\.([0-9]{1,3})\.([0-9]{1,3})$ && ${BASH_REMATCH[1]} -le 255 && ${BASH_REMATCH[2]} -le 255 ]] ||
    die "bad --net $net (10.B.C)"

ulz_netns_use "$name"
ns=$(ulz_netns_name line)
state=/run/$name
link=$name             # the line's end in the root namespace
peer=line0             # its other end, inside the namespace
host_offsets=(0 7 23 35 48 56 69 77 90)
ftp_port=2121

need_root() {
    [[ $(id -u) -eq 0 ]] || die "run it as root (sudo $0 $command)"
}

# Removes what `up` made, whether it finished, failed or crashed.
line_down() {
    # The namespace's processes (responders, FTP server) end with it; deleting
    # it removes the veth pair, both ends and their qdiscs.
    ulz_netns_destroy "$ns"
    ip link del "$link" 2>/dev/null
    if [[ -r $state/ping_group_range ]]; then
        sysctl -q -w "net.ipv4.ping_group_range=$(cat "$state/ping_group_range")"
    fi
    # The state folder is ours alone: /run is root's, and it is removed whole.
    rm -rf --one-file-system "$state"
}

# Position of an interface in the program's list: interfaces of the root
# namespace by ascending index, counted from 0.
interface_position() {
    ip -o link show | awk -F': ' -v want="$1" '
        { sub(/@.*/, "", $2); if ($2 == want) { print NR - 1; found = 1; exit } }
        END { if (!found) exit 1 }'
}

write_settings() {
    local dir=$1 i count=$((hosts + 1)) position
    position=$(interface_position "$link") || die "interface $link not listed"
    {
        echo "[ping]"
        echo "1=$count"
        for ((i = 0; i < hosts; i++)); do
            echo "$((i + 2))=$net.$((11 + i))"
        done
        cat <<EOF
[ftp]
0=4
1=fic1M
2=fic2M
3=fic4M
4=fic8M
[ftpserv]
1=$net.2
0=$net.2
11=$ftp_port
10=$ftp_port
[forfait]
0=3
1=ADSL 512/128
2=ADSL 1024/256
3=ADSL 2048/256
[vdown]
1=512000
2=1024000
3=2048000
[vup]
1=128000
2=256000
3=256000
[modembr]
0=2
1=Modem USB
2=Modem Ethernet
[modemhr]
0=2
1=Modem USB
2=Routeur Ethernet
EOF
    } >"$dir/config.ini"
    # The plan is the third of the list; the rates stay those of config.ini.
    cat >"$dir/perso.ini" <<EOF
[perso]
interface=$position
region=0
forfait=2
down=2048000
up=256000
modem=1
EOF
}

# Lets OWNER's primary group open ICMP datagram sockets, unless root or
# already allowed; the range it replaces is kept for `down`.
allow_ping() {
    local gid low high
    gid=$(id -g "$1")
    [[ $gid -eq 0 ]] && return 0
    read -r low high </proc/sys/net/ipv4/ping_group_range
    ((low <= gid && gid <= high)) && return 0
    echo "$low $high" >"$state/ping_group_range"
    sysctl -q -w "net.ipv4.ping_group_range=$gid $gid" || die "ping_group_range"
}

line_up() {
    need_root
    ulz_netns_available || die "network namespaces do not work here"
    command -v tc >/dev/null || die "iproute2's tc is not installed"
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || die "Debian's python3-pyftpdlib is not installed"
    [[ -x $responder ]] || die "no delayed responder at $responder: build first (scripts/build.sh)"
    id -u "$owner" >/dev/null 2>&1 || die "no user $owner"
    if ip -4 route show "$net.0/24" | grep -q . && ! ip link show "$link" >/dev/null 2>&1; then
        die "$net.0/24 is already routed here: choose another --net"
    fi

    line_down
    # Anything failing from here takes the half-made line down again.
    trap 'line_down' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    mkdir -m 0755 "$state" || die "cannot create $state"
    ULZ_NETNS_TMP=$state
    ulz_netns_create line
    ulz_netns_sysctl line net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1

    ip link add "$link" type veth peer name "$peer" netns "$ns" || die "veth"
    ip addr add "$net.1/24" dev "$link" || die "address of $link"
    ip -n "$ns" addr add "$net.2/24" dev "$peer" || die "address of $peer"
    local i
    for ((i = 0; i < hosts; i++)); do
        ip -n "$ns" addr add "$net.$((11 + i))/24" dev "$peer" || die "host address"
    done
    # One segment per packet, so the shaper charges what the counters count.
    ip link set dev "$link" gso_max_segs 1 up || die "$link up"
    ip -n "$ns" link set dev "$peer" gso_max_segs 1 up || die "$peer up"
    tc -n "$ns" qdisc add dev "$peer" root tbf rate "${down_kbit}kbit" burst 8kb latency 200ms ||
        die "shaping towards the program"
    tc qdisc add dev "$link" root tbf rate "${up_kbit}kbit" burst 8kb latency 200ms ||
        die "shaping from the program"

    # Ping hosts: one responder per address. The outage host is the third.
    export ULZ_RESPONDER=$responder
    local outage_host=2 extra
    for ((i = 0; i < hosts; i++)); do
        extra=(--address "$net.$((11 + i))" --jitter "$jitter")
        [[ $i -eq $outage_host ]] && extra+=(--outage "$outage")
        ulz_netns_start_responder line "$((delay + host_offsets[i]))" "${extra[@]}" \
            </dev/null >>"$state/responders.log" 2>&1
    done

    # The FTP server runs as nobody in a folder of its own.
    local ftp=$state/ftp size
    mkdir -m 0755 "$ftp" || die "ftp folder"
    for size in 1 2 4 8; do
        head -c $((size * 1048576)) /dev/urandom >"$ftp/fic${size}M" || die "fic${size}M"
    done
    chown -R nobody:nogroup "$ftp" || die "ftp folder owner"
    ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups \
        /usr/bin/python3 "$repo/tests/support/ftp_server.py" --dir "$ftp" \
        --address "$net.2" --port "$ftp_port" --ready-file "$ftp/.ready" \
        </dev/null >>"$state/ftp.log" 2>&1 &
    for _ in $(seq 100); do
        [[ -e $ftp/.ready ]] && break
        [[ -n $(ip netns pids "$ns") ]] || die "FTP server did not start (see $state/ftp.log)"
        sleep 0.05
    done
    [[ -e $ftp/.ready ]] || die "FTP server did not start (see $state/ftp.log)"
    rm -f "$ftp/.ready"

    # The program, run by the owner, writes perso.ini and its temporary files here.
    local settings=$state/settings
    mkdir -m 0700 "$settings" || die "settings folder"
    write_settings "$settings"
    chown -R "$owner": "$settings" || die "settings owner"

    allow_ping "$owner"

    {
        echo "down_kbit=$down_kbit up_kbit=$up_kbit"
        for ((i = 0; i < hosts; i++)); do
            echo "host $net.$((11 + i)) $((delay + host_offsets[i])) ms"
        done
        echo "outage_host $net.13 $outage"
        echo "ftp $net.2 $ftp_port"
        echo "interface $link"
        echo "settings $settings"
    } >"$state/line"
    trap - EXIT INT TERM
    echo "$settings"
}

line_status() {
    if ! ip netns pids "$ns" >/dev/null 2>&1; then
        echo "down"
        [[ -e $state ]] && echo "(a leftover $state: run 'down')"
        ip link show "$link" >/dev/null 2>&1 && echo "(a leftover interface $link: run 'down')"
        return 3
    fi
    echo "up"
    [[ -r $state/line ]] && cat "$state/line"
    echo "processes: $(ip netns pids "$ns" | wc -l)"
    tc qdisc show dev "$link" 2>/dev/null | sed 's/^/qdisc (root side): /'
    tc -n "$ns" qdisc show dev "$peer" 2>/dev/null | sed 's/^/qdisc (line side): /'
    return 0
}

case $command in
up) line_up ;;
down) need_root; line_down ;;
status) line_status ;;
*) usage ;;
esac
