# shellcheck shell=bash
# Test hosts in network namespaces, for the system tests and benchmarks.
# Source it from bash, then:
#
#   ulz_netns_begin                      # names for this run, cleanup on exit
#   ulz_netns_create client              # a namespace with loopback up
#   ulz_netns_create slow
#   ulz_netns_link client slow 1         # veth: client 10.213.1.1/30 <-> slow 10.213.1.2/30
#   ulz_netns_sysctl slow net.ipv4.icmp_echo_ignore_all=1
#   ulz_netns_start_responder slow 30    # answers echo requests after 30 ms
#   ulz_netns_exec client ping -c1 "$(ulz_netns_addr 1 2)"
#
# Every namespace is named ulz-<pid of the sourcing shell>-<name>, so runs do
# not collide, and all of them, with the processes started in them, go away
# when the shell exits, failed or not (the library owns the EXIT, INT, TERM and
# HUP traps). Links use 10.213.<index>.0/30 and live only inside these
# namespaces: the root namespace is never touched. Responders are children of
# the shell: wait for your own jobs by pid, since a bare `wait` waits for them too.
#
# A set-up that must outlive the shell (the simulated line) calls
# ulz_netns_use PREFIX instead of ulz_netns_begin: fixed names that another
# shell can find, no traps, and ULZ_NETNS_TMP chosen by the caller. It removes
# its namespaces with ulz_netns_destroy, which works on a namespace left
# behind by a crashed run too.

ULZ_NETNS_PREFIX=""
ULZ_NETNS_NAMES=()
ULZ_NETNS_PIDS=()
ULZ_NETNS_TMP=""

ulz_netns_fail() {
    echo "netns: $*" >&2
    exit 1
}

# Whether this shell can make namespaces: root and a working `ip netns`.
ulz_netns_available() {
    [[ $(id -u) -eq 0 ]] || { echo "root is needed to create network namespaces" >&2; return 1; }
    command -v ip >/dev/null || { echo "iproute2's ip is not installed" >&2; return 1; }
    local probe="ulz-$$-probe"
    ip netns add "$probe" 2>/dev/null || { echo "ip netns add does not work here" >&2; return 1; }
    ip netns del "$probe"
}

ulz_netns_begin() {
    ULZ_NETNS_PREFIX="ulz-$$"
    ULZ_NETNS_TMP=$(mktemp -d "/tmp/$ULZ_NETNS_PREFIX.XXXXXX") || ulz_netns_fail "mktemp"
    trap ulz_netns_cleanup EXIT
    # A signal ends the shell through exit, so the EXIT trap runs too.
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}

# ulz_netns_use PREFIX: fixed namespace names PREFIX-<name>, for a set-up that
# stays after this shell and is taken down by another one.
ulz_netns_use() {
    [[ $1 =~ ^[a-z][a-z0-9-]*$ ]] || ulz_netns_fail "bad namespace prefix $1"
    ULZ_NETNS_PREFIX=$1
}

# Full namespace name of a short name.
ulz_netns_name() {
    echo "$ULZ_NETNS_PREFIX-$1"
}

# Address of side 1 or 2 of the link with this index.
ulz_netns_addr() {
    echo "10.213.$1.$2"
}

ulz_netns_create() {
    [[ -n $ULZ_NETNS_PREFIX ]] || ulz_netns_fail "call ulz_netns_begin first"
    local ns
    ns=$(ulz_netns_name "$1")
    ip netns add "$ns" || ulz_netns_fail "cannot create namespace $ns"
    ULZ_NETNS_NAMES+=("$ns")
    ip -n "$ns" link set lo up || ulz_netns_fail "loopback in $ns"
}

# ulz_netns_link A B INDEX: a veth pair between namespaces A and B, with
# 10.213.INDEX.1/30 on A's end and 10.213.INDEX.2/30 on B's end.
ulz_netns_link() {
    local a b index=$3
    a=$(ulz_netns_name "$1")
    b=$(ulz_netns_name "$2")
    [[ $index =~ ^[0-9]+$ && $index -ge 1 && $index -le 254 ]] || ulz_netns_fail "bad link index $index"
    # Created inside A and moved straight to B: no interface ever shows up in
    # the root namespace.
    ip -n "$a" link add "v$index-$2" type veth peer name "v$index-$1" netns "$b" ||
        ulz_netns_fail "veth between $a and $b"
    if ! { ip -n "$a" addr add "$(ulz_netns_addr "$index" 1)/30" dev "v$index-$2" &&
        ip -n "$b" addr add "$(ulz_netns_addr "$index" 2)/30" dev "v$index-$1" &&
        ip -n "$a" link set "v$index-$2" up &&
        ip -n "$b" link set "v$index-$1" up; }; then
        ulz_netns_fail "addresses on link $index"
    fi
}

# ulz_netns_shape A B INDEX RATE_TO_A RATE_TO_B [BURST [BURST_TO_B]]: tbf on
# both ends of link INDEX (rates as tc writes them, e.g. 2048kbit), with a
# BURST bucket (8kb by default; a larger one keeps the rate when the shaper's
# timer fires late on a busy machine; BURST_TO_B, when given, for the way
# towards B, whose rate may be far lower). One segment per packet: the shaper charges each
# segment's headers of a large (GSO) packet while the interface counts that
# packet's length once, so with GSO the counters would carry up to 4 % less
# than the shaped rate. The queue holds what arrives in ULZ_NETNS_QUEUE (tc's
# tbf latency, 200ms by default) at the rate, plus the bucket.
ulz_netns_shape() {
    local a=$1 b=$2 index=$3 to_a=$4 to_b=$5 burst=${6:-8kb}
    local burst_b=${7:-$burst} queue=${ULZ_NETNS_QUEUE:-200ms}
    ulz_netns_exec "$b" tc qdisc add dev "v$index-$a" root tbf rate "$to_a" burst "$burst" latency "$queue" ||
        ulz_netns_fail "tc in $b"
    ulz_netns_exec "$a" tc qdisc add dev "v$index-$b" root tbf rate "$to_b" burst "$burst_b" latency "$queue" ||
        ulz_netns_fail "tc in $a"
    ulz_netns_exec "$a" ip link set dev "v$index-$b" gso_max_segs 1 || ulz_netns_fail "gso in $a"
    ulz_netns_exec "$b" ip link set dev "v$index-$a" gso_max_segs 1 || ulz_netns_fail "gso in $b"
}

# ulz_netns_router A R B INDEX RATE_TO_A RATE_TO_B [BURST [CONGCTL]]: A and B
# reach each other through the router R, whose two ends shape the line: links
# INDEX (A 10.213.INDEX.1 <-> R) and INDEX+1 (R <-> B 10.213.INDEX+1.2), tbf
# on R's way to A at RATE_TO_A and on its way to B at RATE_TO_B, queues as
# ulz_netns_shape makes them. The queue sits in a namespace of its own, as a
# line's does in the modem: a sender's own qdisc is kept short by the kernel
# (TCP small queues), whatever its depth. With CONGCTL (cubic, reno, bbr), TCP
# between A and B uses it at both ends, whatever the system's default.
ulz_netns_router() {
    local a=$1 r=$2 b=$3 index=$4 to_a=$5 to_b=$6 burst=${7:-8kb} congctl=${8:-}
    local next=$((index + 1)) queue=${ULZ_NETNS_QUEUE:-200ms} ns side cc=()
    [[ -n $congctl ]] && cc=(congctl "$congctl")
    ulz_netns_link "$a" "$r" "$index"
    ulz_netns_link "$r" "$b" "$next"
    ulz_netns_sysctl "$r" net.ipv4.ip_forward=1
    ulz_netns_exec "$a" ip route add "10.213.$next.0/30" via "$(ulz_netns_addr "$index" 2)" \
        "${cc[@]}" || ulz_netns_fail "route in $a"
    ulz_netns_exec "$b" ip route add "10.213.$index.0/30" via "$(ulz_netns_addr "$next" 1)" \
        "${cc[@]}" || ulz_netns_fail "route in $b"
    ulz_netns_exec "$r" tc qdisc add dev "v$index-$a" root tbf rate "$to_a" burst "$burst" \
        latency "$queue" || ulz_netns_fail "tc in $r"
    ulz_netns_exec "$r" tc qdisc add dev "v$next-$b" root tbf rate "$to_b" burst "$burst" \
        latency "$queue" || ulz_netns_fail "tc in $r"
    # One segment per packet everywhere, so the shaper sees the frames the
    # interfaces count.
    for side in "$a:v$index-$r" "$r:v$index-$a" "$r:v$next-$b" "$b:v$next-$r"; do
        ulz_netns_exec "${side%%:*}" ip link set dev "${side#*:}" gso_max_segs 1 ||
            ulz_netns_fail "gso in ${side%%:*}"
    done
}

# ulz_netns_create_v4 NAME...: namespaces without IPv6, whose announcements
# would be traffic on an idle link.
ulz_netns_create_v4() {
    local name
    for name in "$@"; do
        ulz_netns_create "$name"
        ulz_netns_sysctl "$name" net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    done
}

# ulz_netns_sysctl NAME key=value...
ulz_netns_sysctl() {
    local ns
    ns=$(ulz_netns_name "$1")
    shift
    ip netns exec "$ns" sysctl -q -w "$@" || ulz_netns_fail "sysctl $* in $ns"
}

# ulz_netns_exec NAME command...
ulz_netns_exec() {
    local ns
    ns=$(ulz_netns_name "$1")
    shift
    ip netns exec "$ns" "$@"
}

# ulz_netns_start_responder NAME DELAY_MS [RESPONDER OPTIONS...]: the delayed
# responder in NAME, with the kernel's own echo replies turned off there. The
# binary is $ULZ_RESPONDER; further options (--address, --jitter, --outage)
# go to it; an IPv6 --address makes it answer ICMPv6. Returns once the responder listens.
ulz_netns_start_responder() {
    local name=$1 delay=$2 ns ready pid
    shift 2
    [[ -x ${ULZ_RESPONDER:-} ]] || ulz_netns_fail "ULZ_RESPONDER does not name the responder binary"
    ns=$(ulz_netns_name "$name")
    # Several responders may share a namespace (one per address).
    ready=$(mktemp -u "$ULZ_NETNS_TMP/responder-$name.XXXXXX") || ulz_netns_fail "mktemp"
    ulz_netns_sysctl "$name" net.ipv4.icmp_echo_ignore_all=1
    # An IPv6 --address: the responder answers ICMPv6 in the kernel's stead.
    local option previous=""
    for option in "$@"; do
        [[ $previous == --address && $option == *:* ]] &&
            ulz_netns_sysctl "$name" net.ipv6.icmp.echo_ignore_all=1
        previous=$option
    done
    ip netns exec "$ns" "$ULZ_RESPONDER" --delay "$delay" --ready-file "$ready" "$@" &
    pid=$!
    ULZ_NETNS_PIDS+=("$pid")
    for _ in $(seq 100); do
        [[ -e $ready ]] && { rm -f "$ready"; return 0; }
        kill -0 "$pid" 2>/dev/null || ulz_netns_fail "responder in $ns exited"
        sleep 0.05
    done
    ulz_netns_fail "responder in $ns did not start"
}

# ulz_netns_destroy FULL_NAME: ends every process in the namespace (politely,
# then after a second for good) and deletes it. Quiet and successful when the
# namespace does not exist.
ulz_netns_destroy() {
    local ns=$1 pids
    ip netns pids "$ns" >/dev/null 2>&1 || return 0
    pids=$(ip netns pids "$ns" 2>/dev/null)
    if [[ -n $pids ]]; then
        # shellcheck disable=SC2086
        kill $pids 2>/dev/null
        for _ in $(seq 20); do
            [[ -z $(ip netns pids "$ns" 2>/dev/null) ]] && break
            sleep 0.05
        done
        pids=$(ip netns pids "$ns" 2>/dev/null)
        # shellcheck disable=SC2086
        [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
    fi
    ip netns del "$ns" 2>/dev/null
    return 0
}

ulz_netns_cleanup() {
    local pid ns
    for pid in "${ULZ_NETNS_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${ULZ_NETNS_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    ULZ_NETNS_PIDS=()
    # Anything else still running in our namespaces was started by this run.
    for ns in "${ULZ_NETNS_NAMES[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns del "$ns" 2>/dev/null
    done
    ULZ_NETNS_NAMES=()
    [[ -n $ULZ_NETNS_TMP ]] && rm -rf "$ULZ_NETNS_TMP"
    ULZ_NETNS_TMP=""
}
