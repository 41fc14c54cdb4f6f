#!/usr/bin/env bash
# Installs what is missing, checks the formatting, and runs the tests with
# ctest: those that need no window on a build without Qt (which shows that
# the core and the Linux layers need none), then every test on the normal
# build and on the AddressSanitizer + UBSan build.
#
# Each tree builds only what its tests run (its ulz_check targets: not the
# benchmark probes nor the tools), through ccache (scripts/build.sh). The
# system tests spend their time waiting on shaped links and delayed hosts:
# those of the normal build, then those of the sanitizer build, run one at a
# time in the background while the rest builds and runs at a lower priority
# (nice), so that their delays and rates are measured as on an idle machine.
# Their output follows at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

status=0
echo "== formatting"
"$root/scripts/format.sh" --check || status=1

# Without Qt: the core, the Linux layers, their tests and the fuzz corpora.
# No compile or link line of that tree may name Qt.
echo "== build without Qt"
nogui=$root/build-nogui
"$root/scripts/build.sh" nogui ulz_check_unit ulz_check_platform ulz_check_cli ulz_check_fuzz || status=1
if grep -m3 -noE -- '(-I|-isystem )[^ ]*[Qq]t6[^ ]*|-DQT_[A-Z_]+' "$nogui/compile_commands.json" ||
   grep -m3 -noE '[^ ]*(libQt6|Qt6::)[^ ]*' "$nogui/build.ninja"; then
  echo "Qt appears in the build without Qt (above)" >&2
  status=1
fi
echo "== tests without Qt"
ctest --test-dir "$nogui" --output-on-failure -j2 -E '^system_' || status=1

release=$root/build
asan=$root/build-asan
echo "== release build"
# The benchmark probes and the screenshot driver run no test, but they drive
# the same windows and layers: built here, so that a change that breaks them
# shows at once (cached, they cost next to nothing).
"$root/scripts/build.sh" release ulz_check ulz_ping_probe ulz_stats_tick_probe ulz_traffic_probe \
  ulz_ftp_probe ulz_throughput_probe ulz_export_probe ulz_soak_probe ulz_screenshots

# The system tests read only their own tree, make namespaces of their own
# names, and run one at a time (RUN_SERIAL, and one tree after the other).
# If this script ends early, they end with it.
state=$(mktemp -d)
system_pid=""
cleanup() {
  if [ -n "$system_pid" ]; then
    pkill -TERM -P "$system_pid" 2>/dev/null || true
    kill "$system_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
system_tests() {
  local rc=0
  ctest --test-dir "$release" --output-on-failure -j2 -R '^system_' || rc=1
  until [ -e "$state/asan" ]; do sleep 1; done
  if [ "$(cat "$state/asan")" = built ]; then
    ctest --test-dir "$asan" --output-on-failure -j2 -R '^system_' || rc=1
  fi
  return $rc
}
echo "== system tests: in the background, output at the end"
system_tests >"$state/system.log" 2>&1 &
system_pid=$!

echo "== release tests (but the system tests)"
nice -n 10 ctest --test-dir "$release" --output-on-failure -j2 -E '^system_' || status=1
echo "== asan build"
if nice -n 10 "$root/scripts/build.sh" asan ulz_check; then
  echo built >"$state/asan"
  echo "== asan tests (but the system tests)"
  nice -n 10 ctest --test-dir "$asan" --output-on-failure -j2 -E '^system_' || status=1
else
  echo failed >"$state/asan"
  echo "The asan build failed (above)." >&2
  status=1
fi
system_status=0
wait "$system_pid" || system_status=$?
system_pid=""
echo "== system tests, release then asan"
cat "$state/system.log"
[ "$system_status" -eq 0 ] || status=1
exit $status
