#!/usr/bin/env bash
# A long run of the program with three tests going at once, to see whether
# its memory, descriptors or threads grow and whether its ticks drift.
#
# Two namespaces joined by a veth shaped by tbf to 8 Mbit/s towards the
# program and 2 Mbit/s back (one segment per packet, as in the other
# benchmarks). The far end holds the test FTP server (pyftpdlib, active mode)
# and a host answering echo requests after 20 ms (the delayed responder). In
# the near end, under an Xvfb of its own, ulz_soak_probe opens the program's
# real windows and clicks its real buttons: the ping statistics test on the
# far host, the connection analysis in burst mode on the line, and the
# throughput benchmark (4 MiB down, 1024000 bytes up), started again each
# time it ends. The probe prints one line a minute: resident memory, open
# descriptors, threads, benchmarks finished, and the mean and worst period of
# the statistics tick (1000 ms) and the analysis tick (100 ms).
#
# Nothing leaves the namespaces. Everything the script starts, Xvfb
# included, and the namespaces go away on exit, Ctrl-C or failure.
#
# usage: bench/soak.sh [BUILD_DIR] [MINUTES]   (default: build 60; needs root)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-$here/../build}")
minutes=${2:-60}
probe=$build/bench/ulz_soak_probe
server_script=$here/../tests/support/ftp_server.py
export ULZ_RESPONDER=$build/tests/system/ulz_delayed_responder

[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [BUILD_DIR] [MINUTES]" >&2; exit 2; }
for binary in "$probe" "$ULZ_RESPONDER"; do
    [[ -x $binary ]] || { echo "missing $binary: build the project (with the GUI) first" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (Debian's xvfb)" >&2; exit 2; }
command -v tc >/dev/null || { echo "iproute2's tc is needed" >&2; exit 2; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "Debian's python3-pyftpdlib is needed (scripts/install-deps.sh)" >&2; exit 2; }

# shellcheck source=../scripts/netns.sh
source "$here/../scripts/netns.sh"
ulz_netns_available || exit 77
ulz_netns_begin
out=$ULZ_NETNS_TMP

ulz_netns_create_v4 client server
ulz_netns_link client server 1
ulz_netns_shape client server 1 8mbit 2mbit 16kb
addr=$(ulz_netns_addr 1 2)

# The far end: echo replies after 20 ms, and the FTP server.
ulz_netns_start_responder server 20
mkdir -p "$out/line" "$out/work"
for size in 1 2 4; do head -c $((size * 1048576)) /dev/urandom >"$out/line/fic${size}M"; done
ulz_netns_exec server /usr/bin/python3 "$server_script" --dir "$out/line" --address "$addr" \
    --port 21 --ready-file "$out/ftp.ready" 2>"$out/ftp.err" &
ULZ_NETNS_PIDS+=("$!")
for _ in $(seq 200); do [[ -s $out/ftp.ready ]] && break; sleep 0.05; done
[[ -s $out/ftp.ready ]] || ulz_netns_fail "the FTP server did not start in its namespace"

# The near end's display: an Xvfb of our own, on the first free display
# number, reachable only from the client namespace (no TCP).
exec 3>"$out/display"
# Started straight (not through a shell function) so that its pid is Xvfb's
# own and the clean-up's polite signal lets it remove its socket and lock.
ip netns exec "$(ulz_netns_name client)" Xvfb -displayfd 3 -nolisten tcp \
    -screen 0 1280x1024x24 >"$out/xvfb.log" 2>&1 &
ULZ_NETNS_PIDS+=("$!")
exec 3>&-
for _ in $(seq 100); do [[ -s $out/display ]] && break; sleep 0.05; done
[[ -s $out/display ]] || { cat "$out/xvfb.log" >&2; ulz_netns_fail "Xvfb did not start"; }
display=:$(head -n1 "$out/display")

echo "soak: $minutes min on a line shaped to 8 Mbit/s down, 2 Mbit/s up; far host $addr answers"
echo "after 20 ms; statistics test + analysis in burst mode on v1-server + throughput benchmark"
echo "in a loop; windows on Xvfb $display; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$out/work" && exec ip netns exec "$(ulz_netns_name client)" env DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb "$probe" v1-server "$addr" "$addr" 21 "$minutes" 2>"$out/probe.err") &
probe_pid=$!
ULZ_NETNS_PIDS+=("$probe_pid")
status=0
wait "$probe_pid" || status=$?
# It has ended: the clean-up must not signal its pid, which may be reused.
others=()
for pid in "${ULZ_NETNS_PIDS[@]}"; do [[ $pid == "$probe_pid" ]] || others+=("$pid"); done
ULZ_NETNS_PIDS=("${others[@]}")

if [[ $status -ne 0 ]]; then
    echo "ulz_soak_probe failed (exit $status):" >&2
    tail -n 20 "$out/probe.err" >&2
    exit 1
fi
shown=$(grep -c '^message:' "$out/probe.err")
echo "messages shown during the run: $shown"
[[ $shown -gt 0 ]] && grep '^message:' "$out/probe.err" | sort | uniq -c | sort -rn | head -n 5
echo "files left in the program's working folder: $(find "$out/work" -type f | wc -l)"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
