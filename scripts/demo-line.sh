#!/usr/bin/env bash
# A simulated home line for trying the program, as root:
#
#   scripts/demo-line.sh up [OPTIONS]     (replaces a previous or crashed line of that name)
#   scripts/demo-line.sh down [--name N] [--lock-fd FD]  (removes what up made; safe to repeat)
#   scripts/demo-line.sh status [--name N]
#   scripts/demo-line.sh use-lock [--name N]  (prints the line's in-use lock file)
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
# `up` prints the settings folder. Everything lives under /run/NAME and in the
# namespace NAME-line, so another shell finds it by name.
#
# What `up` makes is marked: the interface and the namespace's loopback carry
# the alias ulz-demo-line:NAME, and /run/NAME holds the state file `made`,
# which names the namespace it made. `up` refuses while an unmarked interface, namespace
# or folder of those names exists; `down` removes only marked ones and says
# what it left.
#
# A line is in use while someone holds the lock (flock) of its in-use file,
# /run/ulz-demo-lines/in-use/NAME, as scripts/run.sh does while its program
# runs: `up` and `down` of a line in use refuse, unless their caller passes
# the descriptor it holds that file open on (--lock-fd FD; `up` then takes the
# lock through it for the caller). A line whose lock is free, made by hand or
# left by a crash, is replaced by `up` and removed by `down`.
#
# When the system refuses unprivileged ICMP sockets to the settings folder's
# owner (net.ipv4.ping_group_range, a single range of groups), the lines
# share one record in /run/ulz-demo-lines: the range as it was before the
# first line, and the group of each line's owner. Every `up` and `down` sets
# the range to the smallest one covering that original range and the owner's
# group of every line whose namespace still exists (a crashed line no longer
# counts), and the last `down` puts the original back. /run/ulz-demo-lines
# also holds the lock that lets one `up` or `down` run at a time.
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
#   --lock-fd FD       the caller holds the line's in-use file open on FD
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
lock_fd=""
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
    --lock-fd) lock_fd=$2 ;;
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
[[ -z $lock_fd || $lock_fd =~ ^[0-9]{1,4}$ ]] || die "bad --lock-fd $lock_fd"

ulz_netns_use "$name"
ns=$(ulz_netns_name line)
state=/run/$name
mark=ulz-demo-line:$name  # the alias of the interface up makes
shared=/run/ulz-demo-lines
in_use_file=$shared/in-use/$name
link=$name             # the line's end in the root namespace
peer=line0             # its other end, inside the namespace
host_offsets=(0 7 23 35 48 56 69 77 90)
ftp_port=2121

need_root() {
    [[ $(id -u) -eq 0 ]] || die "run it as root (sudo $0 $command)"
}

# The shared folder of all lines: the lock of `up` and `down`, the ping
# record and the in-use files. /run is root's alone.
shared_folder() {
    local dir
    for dir in "$shared" "$shared/lines" "$shared/in-use"; do
        [[ -d $dir ]] || mkdir -m 0755 "$dir" || die "cannot create $dir"
    done
}

# Lets one `up` or `down` run at a time, for its whole run. The descriptor
# must not reach the processes the line keeps running (they are started with
# it closed), or the lock would outlive this script.
lock_shared() {
    shared_folder
    exec {shared_lock}>>"$shared/lock" || die "cannot open $shared/lock"
    flock -w 120 "$shared_lock" || die "another up or down keeps $shared/lock; try again"
}

# What `up` made, told by its marks: a state folder holding `made`, the
# namespace that `made` names (by its inode) whose loopback carries the alias,
# the interface with the alias.
state_marked() {
    [[ -d $state && ! -L $state && -f $state/made && ! -L $state/made ]] &&
        [[ $(head -n 1 "$state/made") == "ulz-demo-line $name" ]]
}
ns_exists() {
    [[ -e /run/netns/$ns ]]
}
ns_inode() {
    stat -L -c %i "/run/netns/$1" 2>/dev/null
}
ns_marked() {
    state_marked && line_is_up "$name"
}
link_exists() {
    ip link show dev "$link" >/dev/null 2>&1
}
link_marked() {
    ip link show dev "$link" 2>/dev/null | grep -qxF "    alias $mark"
}

# The parts of the line's names that exist without the mark, one a line.
unmarked_parts() {
    if [[ -e $state || -L $state ]] && ! state_marked; then echo "folder $state"; fi
    if ns_exists && ! ns_marked; then echo "namespace $ns"; fi
    if link_exists && ! link_marked; then echo "interface $link"; fi
}

# Whether line NAME is up: its namespace exists and is the one its state made.
# A namespace made anew under that name may get the same inode, not the alias.
line_is_up() {
    local other=$1 recorded made=/run/$1/made
    [[ -f $made && ! -L $made && $(head -n 1 "$made") == "ulz-demo-line $other" ]] || return 1
    recorded=$(awk -v ns="$other-line" '$1 == "netns" && $2 == ns { print $3 }' "$made")
    [[ -n $recorded && $(ns_inode "$other-line") == "$recorded" ]] &&
        ip -n "$other-line" link show dev lo 2>/dev/null | grep -qxF "    alias ulz-demo-line:$other"
}

# Sets net.ipv4.ping_group_range from the shared record: the smallest range
# covering the range as it was before the first line (unless empty, as "1 0")
# and the group of the owner of every line up, so that every owner pings
# without privileges and the groups allowed before keep their ping. With no
# line left it puts the original back and forgets it. Lines that crashed
# (namespace gone) leave the record here. The setting belongs to a network
# namespace: this is the one the script and the program run in.
ping_update() {
    local entry other gid gids=() low high now
    for entry in "$shared"/lines/*; do
        [[ -f $entry ]] || continue
        other=${entry##*/}
        gid=$(cat "$entry")
        if [[ $gid =~ ^[0-9]+$ ]] && line_is_up "$other"; then
            gids+=("$gid")
        else
            rm -f "$entry"
        fi
    done
    read -r low high </proc/sys/net/ipv4/ping_group_range || die "cannot read ping_group_range"
    now="$low $high"
    if [[ ${#gids[@]} -eq 0 ]]; then
        if [[ -f $shared/ping_group_range ]]; then
            read -r low high <"$shared/ping_group_range"
            if [[ "$low $high" != "$now" ]]; then
                sysctl -q -w "net.ipv4.ping_group_range=$low $high" || die "cannot restore ping_group_range"
            fi
            rm -f "$shared/ping_group_range"
        fi
        return 0
    fi
    [[ -f $shared/ping_group_range ]] || echo "$now" >"$shared/ping_group_range"
    read -r low high <"$shared/ping_group_range"
    for gid in "${gids[@]}"; do
        # Root pings through raw sockets.
        [[ $gid -eq 0 ]] && continue
        if ((low > high)); then
            low=$gid high=$gid
        else
            ((gid < low)) && low=$gid
            ((gid > high)) && high=$gid
        fi
    done
    if [[ "$low $high" != "$now" ]]; then
        sysctl -q -w "net.ipv4.ping_group_range=$low $high" || die "cannot set ping_group_range"
    fi
}

# Whether process PID is this script or one of its children.
ours() {
    local pid=$1
    while [[ -n $pid && $pid -gt 1 ]]; do
        [[ $pid -eq $$ ]] && return 0
        pid=$(awk '$1 == "PPid:" { print $2 }' "/proc/$pid/status" 2>/dev/null)
    done
    return 1
}

# Who else holds the line's in-use file open, as "PID (command)", one a line.
in_use_holders() {
    local pid comm
    find /proc/[0-9]*/fd -maxdepth 1 -lname "$in_use_file" 2>/dev/null | cut -d / -f 3 | sort -n -u |
        while read -r pid; do
            ours "$pid" && continue
            comm=$(cat "/proc/$pid/comm" 2>/dev/null) && echo "$pid ($comm)"
        done
}

# A name and a net beside this line's, free here, for the refusal's advice.
free_name_and_net() {
    local i other="" a b c k
    for i in 2 3 4 5 6 7 8 9; do
        other=${name:0:9}$i
        [[ $other != "$name" && ! -e /run/$other && ! -e /run/netns/$other-line ]] &&
            ! ip link show dev "$other" >/dev/null 2>&1 && break
    done
    IFS=. read -r a b c <<<"$net"
    for ((k = c + 1; k <= 255; k++)); do
        [[ -z $(ip -4 route show "$a.$b.$k.0/24") ]] && break
    done
    echo "--name $other --net $a.$b.$k"
}

# Refuses a line in use, or takes its in-use lock for the caller who passed
# --lock-fd: the lock belongs to the open file the caller holds, so it stays
# after this script ends, until the caller closes it.
check_not_in_use() {
    local probe holders
    : >>"$in_use_file" || die "cannot create $in_use_file"
    if [[ -n $lock_fd ]]; then
        [[ $(stat -L -c %d:%i "/proc/$$/fd/$lock_fd" 2>/dev/null) == "$(stat -c %d:%i "$in_use_file")" ]] ||
            die "descriptor $lock_fd is not open on $in_use_file"
        if flock -n "$lock_fd"; then
            exec {lock_fd}<&-
            return 0
        fi
    else
        exec {probe}<"$in_use_file" || die "cannot open $in_use_file"
        if flock -n "$probe"; then
            exec {probe}<&-
            return 0
        fi
    fi
    holders=$(in_use_holders | paste -s -d ',' | sed 's/,/, /g')
    if [[ $command == up ]]; then
        die "the line $name is in use${holders:+ by $holders} (lock $in_use_file): leave it, or take another line with $(free_name_and_net)"
    fi
    die "the line $name is in use${holders:+ by $holders} (lock $in_use_file): it goes down when its program ends"
}

# Removes what `up` made, whether it finished, failed or crashed, and only
# that: parts of the line's names without the mark stay, and are named.
line_down() {
    local left
    # The namespace's processes (responders, FTP server) end with it; deleting
    # it removes the veth pair, both ends and their qdiscs.
    ns_marked && ulz_netns_destroy "$ns"
    link_marked && ip link del "$link" 2>/dev/null
    # The state folder is ours alone: /run is root's, and it is removed whole.
    state_marked && rm -rf --one-file-system "$state"
    rm -f "$shared/lines/$name"
    ping_update
    left=$(unmarked_parts)
    if [[ -n $left ]]; then
        echo "demo-line: left alone, not made by demo-line.sh: $(paste -s -d ',' <<<"$left" | sed 's/,/, /g')" >&2
    fi
    return 0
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

line_up() {
    need_root
    ulz_netns_available || die "network namespaces do not work here"
    command -v tc >/dev/null || die "iproute2's tc is not installed"
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || die "Debian's python3-pyftpdlib is not installed"
    [[ -x $responder ]] || die "no delayed responder at $responder: build first (scripts/build.sh)"
    id -u "$owner" >/dev/null 2>&1 || die "no user $owner"
    lock_shared
    check_not_in_use
    local unmarked
    unmarked=$(unmarked_parts)
    if [[ -n $unmarked ]]; then
        die "not made by demo-line.sh, so left alone: $(paste -s -d ',' <<<"$unmarked" | sed 's/,/, /g'); remove it or choose another --name"
    fi
    if ip -4 route show "$net.0/24" | grep -q . && ! link_marked; then
        die "$net.0/24 is already routed here: choose another --net"
    fi

    line_down
    # Anything failing from here takes the half-made line down again.
    trap 'line_down' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # The state folder appears with its mark, ready made.
    local new
    new=$(mktemp -d "$shared/new.XXXXXX") || die "cannot create a folder in $shared"
    if ! { chmod 0755 "$new" && echo "ulz-demo-line $name" >"$new/made" && mv -T "$new" "$state"; }; then
        rm -rf "$new"
        die "cannot create $state"
    fi
    ULZ_NETNS_TMP=$state
    ulz_netns_create line
    ip -n "$ns" link set dev lo alias "$mark" || die "alias in $ns"
    echo "netns $ns $(ns_inode "$ns")" >>"$state/made" || die "cannot write $state/made"
    ulz_netns_sysctl line net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1

    ip link add "$link" type veth peer name "$peer" netns "$ns" || die "veth"
    ip link set dev "$link" alias "$mark" || die "alias of $link"
    echo "link $link $mark" >>"$state/made" || die "cannot write $state/made"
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
            </dev/null >>"$state/responders.log" 2>&1 {shared_lock}>&-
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
        </dev/null >>"$state/ftp.log" 2>&1 {shared_lock}>&- &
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

    # Recorded once the line is whole, so that it counts as up.
    id -g "$owner" >"$shared/lines/$name" || die "cannot write $shared/lines/$name"
    ping_update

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
    local part holders
    if ! ns_marked; then
        echo "down"
        state_marked && echo "(a leftover $state: run 'down')"
        link_marked && echo "(a leftover interface $link: run 'down')"
        unmarked_parts | while read -r part; do
            echo "(a $part not made by demo-line.sh)"
        done
        return 3
    fi
    echo "up"
    [[ -r $state/line ]] && cat "$state/line"
    holders=$(in_use_holders | paste -s -d ',' | sed 's/,/, /g')
    if [[ -e $in_use_file ]] && ! flock -n "$in_use_file" true; then
        echo "in use${holders:+ by $holders}"
    fi
    echo "processes: $(ip netns pids "$ns" | wc -l)"
    tc qdisc show dev "$link" 2>/dev/null | sed 's/^/qdisc (root side): /'
    tc -n "$ns" qdisc show dev "$peer" 2>/dev/null | sed 's/^/qdisc (line side): /'
    return 0
}

case $command in
up) line_up ;;
down)
    need_root
    lock_shared
    check_not_in_use
    line_down
    ;;
status) line_status ;;
use-lock)
    need_root
    shared_folder
    : >>"$in_use_file" || die "cannot create $in_use_file"
    echo "$in_use_file"
    ;;
*) usage ;;
esac
