#!/usr/bin/env bash
# Installs what is missing, checks the formatting, and runs the tests with
# ctest: every test on the normal build and on the AddressSanitizer + UBSan
# build, and those that need no window on a build without Qt (which shows
# that the core and the Linux layers need none).
#
# Each tree builds only what its tests run (its ulz_check targets: not the
# benchmark probes nor the tools), through ccache (scripts/build.sh): the
# tree without Qt compiles its sources as the normal tree does, so it takes
# their objects from the cache, and the trees that run the core tests a
# second and third time run their cases in one process. The
# system tests spend their time waiting on shaped links and delayed hosts:
# those of each tree run in the background, several at once, as soon as the
# tree is built, while the rest builds and runs at a lower priority (nice),
# so that their delays and rates are measured as on a machine that has the
# time for them. Their output follows at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

status=0
echo "== formatting"
"$root/scripts/format.sh" --check || status=1

release=$root/build
asan=$root/build-asan
nogui=$root/build-nogui
echo "== release build"
# The benchmark probes and the screenshot driver run no test, but they drive
# the same windows and layers: built here, so that a change that breaks them
# shows at once (cached, they cost next to nothing).
"$root/scripts/build.sh" release ulz_check ulz_ping_probe ulz_stats_tick_probe ulz_traffic_probe \
  ulz_ftp_probe ulz_throughput_probe ulz_export_probe ulz_soak_probe ulz_screenshots

# The system tests read only their own tree and make namespaces of their own
# names (tests/system/CMakeLists.txt): those of a tree run two at a time,
# beside those of the other tree, from the moment the tree is built; the
# builds and the other tests, which keep the processors busy, run after them
# at a lower priority. If this script ends early, the system tests end with it.
system_jobs=2
state=$(mktemp -d)
system_pids=()
cleanup() {
  local pid
  for pid in "${system_pids[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# system_tests TREE: that tree's system tests in the background, their output
# in $state/TREE.log.
system_tests() {
  ctest --test-dir "$1" --output-on-failure -j"$system_jobs" -R '^system_' \
    >"$state/$(basename "$1").log" 2>&1 &
  system_pids+=("$!")
}
echo "== release system tests: in the background, output at the end"
system_tests "$release"

echo "== asan build"
asan_built=0
if nice -n 10 "$root/scripts/build.sh" asan ulz_check; then
  asan_built=1
  echo "== asan system tests: in the background, output at the end"
  system_tests "$asan"
else
  echo "The asan build failed (above)." >&2
  status=1
fi

# Without Qt: the core, the Linux layers, their tests and the fuzz corpora.
# No compile or link line of that tree may name Qt.
echo "== build without Qt"
nice -n 10 "$root/scripts/build.sh" nogui ulz_check_unit ulz_check_platform ulz_check_cli ulz_check_fuzz ||
  status=1
if grep -m3 -noE -- '(-I|-isystem )[^ ]*[Qq]t6[^ ]*|-DQT_[A-Z_]+' "$nogui/compile_commands.json" ||
   grep -m3 -noE '[^ ]*(libQt6|Qt6::)[^ ]*' "$nogui/build.ninja"; then
  echo "Qt appears in the build without Qt (above)" >&2
  status=1
fi
echo "== tests without Qt"
nice -n 10 ctest --test-dir "$nogui" --output-on-failure -j2 -E '^system_' || status=1

echo "== release tests (but the system tests)"
nice -n 10 ctest --test-dir "$release" --output-on-failure -j2 -E '^system_' || status=1
if [ "$asan_built" -eq 1 ]; then
  echo "== asan tests (but the system tests)"
  nice -n 10 ctest --test-dir "$asan" --output-on-failure -j2 -E '^system_' || status=1
fi

system_status=0
for pid in "${system_pids[@]}"; do
  wait "$pid" || system_status=1
done
system_pids=()
for tree in "$release" "$asan"; do
  if [ -e "$state/$(basename "$tree").log" ]; then
    echo "== system tests, $(basename "$tree")"
    cat "$state/$(basename "$tree").log"
  fi
done
[ "$system_status" -eq 0 ] || status=1
exit $status
