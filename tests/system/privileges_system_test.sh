#!/usr/bin/env bash
# The program given CAP_NET_RAW, run by a user of the test's own whose
# environment names a Qt plugin of that user's (QT_PLUGIN_PATH and
# QT_QPA_GENERIC_PLUGINS), in a network namespace of the test's own, where
# the unprivileged datagram ICMP socket is refused (ping_group_range "1 0"):
#   file capability (setcap, so AT_SECURE): the plugin is never loaded;
#   ambient capability (no AT_SECURE, the environment is honoured): the
#     plugin loads, and finds no capability and no way to a packet socket;
# and in both the running program holds no capability, keeps its raw ICMP
# sockets (IPv4 and IPv6) and holds no packet socket.
#
# usage: privileges_system_test.sh PROGRAM PROBE_PLUGIN
# Needs root (exits 77 otherwise). The user, the namespace, the files and the
# processes it makes are removed whatever happens.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/netns.sh
source "$here/../../scripts/netns.sh"

[[ $# -eq 2 ]] || { sed -n '12p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
program=$(realpath "$1")
plugin=$(realpath "$2")

if ! ulz_netns_available; then
    echo "SKIP: this test needs root and working network namespaces (ip netns)" >&2
    exit 77
fi
for tool in setcap useradd userdel setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

ulz_netns_begin
user="ulzpriv$$"
work=""
pid=""
cleanup() {
    if [[ -n $pid ]]; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    # Every process the run started lives in the namespace and goes with it.
    ulz_netns_cleanup
    local i
    for ((i = 0; i < 50; i++)); do
        id "$user" >/dev/null 2>&1 || break
        userdel "$user" 2>/dev/null && break
        sleep 0.1  # a killed process of the user not yet gone
    done
    id "$user" >/dev/null 2>&1 && echo "could not remove the user $user" >&2
    [[ -n $work ]] && rm -rf "$work"
}
trap cleanup EXIT

ulz_netns_create client
work=$(mktemp -d /tmp/ulz-privs.XXXXXX) || exit 1
chmod 755 "$work"
useradd --system --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin \
    --user-group "$user" || { echo "useradd failed" >&2; exit 1; }

mkdir -p "$work/plugins/generic" "$work/home" "$work/runtime" "$work/settings" "$work/probe" \
    "$work/filecap" "$work/plain"
cp "$plugin" "$work/plugins/generic/"
cp "$program" "$work/filecap/UlvekLineZelk"
cp "$program" "$work/plain/UlvekLineZelk"
setcap cap_net_raw+ep "$work/filecap/UlvekLineZelk" || { echo "setcap failed" >&2; exit 1; }
cp "$here/../../config.ini" "$work/settings/"
chown -R "$user:$user" "$work/home" "$work/runtime" "$work/settings" "$work/probe"
chmod 700 "$work/runtime"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# start BINARY [SETPRIV OPTIONS...]: the program as the user, in the
# namespace, with the plugin named in its environment; its pid in $pid.
start() {
    local binary=$1
    shift
    rm -f "$work/probe/loaded"
    # ip netns exec, setpriv and env each exec the next: $! is the program's pid.
    ip netns exec "$(ulz_netns_name client)" setpriv --reuid="$user" --regid="$user" --clear-groups "$@" \
        env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/plugins" \
        QT_QPA_GENERIC_PLUGINS=ulzprobe ULZ_PROBE_FILE="$work/probe/loaded" \
        "$binary" --settings "$work/settings" >"$work/output" 2>&1 &
    pid=$!
}

# Waits until the windows exist: the pinger's thread starts after the
# application object, whose construction loads the plugins.
wait_up() {
    local i threads
    for ((i = 0; i < 150; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            fail "the program ended early: $(cat "$work/output")"
            return 1
        fi
        threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        if [[ $(readlink "/proc/$pid/exe") == "$1" && ${threads:-0} -ge 2 ]]; then
            sleep 1
            return 0
        fi
        sleep 0.1
    done
    fail "the program did not come up (exe $(readlink "/proc/$pid/exe"), threads ${threads:-?}): $(cat "$work/output")"
    return 1
}

# The socket inodes of /proc/PID/net/FILE (column COLUMN) that the program holds.
held_sockets() {
    local file=$1 column=$2
    comm -12 \
        <(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' | tr -dc '0-9\n' | sort -u) \
        <(awk -v c="$column" 'NR > 1 { print $c }' "/proc/$pid/net/$file" | sort -u)
}

# What the running program holds, whatever the way it got its capability.
check_running() {
    local what=$1 status set
    status=$(cat "/proc/$pid/status")
    for set in CapInh CapPrm CapEff CapAmb; do
        grep -q "^$set:[[:space:]]*0000000000000000$" <<<"$status" ||
            fail "$what: $(grep "^$set:" <<<"$status")"
    done
    grep -q "^NoNewPrivs:[[:space:]]*1$" <<<"$status" || fail "$what: no_new_privs is not set"
    [[ -n $(held_sockets raw 10) ]] || fail "$what: no raw ICMPv4 socket held"
    [[ -n $(held_sockets raw6 10) ]] || fail "$what: no raw ICMPv6 socket held"
    [[ -z $(held_sockets packet 9) ]] || fail "$what: a packet socket is held"
}

stop() {
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

echo "=== file capability (AT_SECURE) ==="
start "$work/filecap/UlvekLineZelk"
if wait_up "$work/filecap/UlvekLineZelk"; then
    [[ ! -e $work/probe/loaded ]] ||
        fail "file capability: the plugin was loaded, and saw: $(cat "$work/probe/loaded")"
    check_running "file capability"
fi
stop

echo "=== ambient capability ==="
start "$work/plain/UlvekLineZelk" --inh-caps=+net_raw --ambient-caps=+net_raw
if wait_up "$work/plain/UlvekLineZelk"; then
    if [[ -e $work/probe/loaded ]]; then
        probe=$(cat "$work/probe/loaded")
        for set in CapInh CapPrm CapEff CapAmb; do
            grep -q "^$set:[[:space:]]*0000000000000000$" <<<"$probe" ||
                fail "ambient capability, in the plugin: $(grep "^$set:" <<<"$probe")"
        done
        grep -q "^Packet:[[:space:]]*EPERM$" <<<"$probe" ||
            fail "ambient capability, in the plugin: $(grep "^Packet:" <<<"$probe")"
    else
        fail "ambient capability: the plugin named in the environment was not loaded"
    fi
    check_running "ambient capability"
fi
stop

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "PASS"
