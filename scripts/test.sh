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
# second and third time run their cases in one process.
#
# Most tests spend their time waiting: on shaped links and delayed hosts, on
# time limits, on servers. So the tests run in the background as soon as what
# they run is built, while the rest builds: each tree builds first the
# program, its system tests and its other long tests (labelled "long"),
# which then start at the normal priority, so that their delays and rates are
# measured as on a machine that has the time for them; the other tests and
# the builds run at a lower one (nice). The sanitizers' tree is built with
# clang where it is installed with its runtimes (scripts/build.sh). The
# system tests that change the machine itself take a lock of the machine
# (tests/system/machine_lock.sh), so those of the two trees can run side by
# side. Each phase says when it starts; the output of the tests in the
# background follows at the end, tree by tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

status=0
started=$SECONDS
# phase TEXT: a heading with the time since the start.
phase() {
  local t=$((SECONDS - started))
  printf '== %s (at %d min %02d s)\n' "$1" $((t / 60)) $((t % 60))
}
phase "formatting"
"$root/scripts/format.sh" --check || status=1

release=$root/build
asan=$root/build-asan
nogui=$root/build-nogui
# What the system tests and the other long tests of a tree run: their own
# programs, the window program and `ulz` (tests/system builds it).
system_targets=(UlvekLineZelk ulz_check_system ulz_check_long)
phase "release build: the programs, their system tests and the long tests"
release_system_built=0
"$root/scripts/build.sh" release "${system_targets[@]}" && release_system_built=1 || status=1

# The system tests read only their own tree and make namespaces of their own
# names (tests/system/CMakeLists.txt): those of a tree run two at a time,
# beside those of the other tree. The other tests of each tree run two at a
# time too, beside them. If this script ends early, the tests in the
# background end with it.
state=$(mktemp -d)
background=()
cleanup() {
  local pid
  for pid in "${background[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# in_background NAME COMMAND...: runs the command in the background, its
# output in $state/NAME.log and its status in $state/NAME.status.
in_background() {
  local name=$1
  shift
  {
    local rc=0
    "$@" >"$state/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$state/$name.status"
  } &
  background+=("$!")
}
# run_tests TREE NICENESS CTEST_ARGS...: those tests of that tree, two at a time.
run_tests() {
  local tree=$1 niceness=$2
  shift 2
  nice -n "$niceness" ctest --test-dir "$tree" --output-on-failure -j2 "$@"
}
# start_first_tests TREE NAME: the system tests and the long tests of that
# tree, in the background.
start_first_tests() {
  phase "$2 system tests and long tests: in the background, output at the end"
  in_background "$2-system" run_tests "$1" 0 -R '^system_'
  in_background "$2-long" run_tests "$1" 0 -L '^long$'
}
# The tests that start once the whole tree is built.
other_tests=(-E '^system_' -LE '^long$')

if [ "$release_system_built" -eq 1 ]; then
  start_first_tests "$release" release
fi

# The other tree's system tests next, so that they start early too: they
# take as long as the rest of both builds.
phase "asan build: the programs, their system tests and the long tests"
if nice -n 10 "$root/scripts/build.sh" asan "${system_targets[@]}"; then
  start_first_tests "$asan" asan
else
  echo "The asan build failed (above)." >&2
  status=1
fi

phase "release build: the rest"
# The benchmark probes and the screenshot driver run no test, but they drive
# the same windows and layers: built here, so that a change that breaks them
# shows at once (cached, they cost next to nothing).
nice -n 10 "$root/scripts/build.sh" release ulz_check ulz_ping_probe ulz_stats_tick_probe \
  ulz_traffic_probe ulz_ftp_probe ulz_throughput_probe ulz_export_probe ulz_soak_probe \
  ulz_screenshots || status=1

# Without Qt: the core, the Linux layers, their tests and the fuzz corpora.
# No compile or link line of that tree may name Qt.
phase "build without Qt"
nogui_built=0
if nice -n 10 "$root/scripts/build.sh" nogui ulz_check_unit ulz_check_platform ulz_check_cli ulz_check_fuzz; then
  nogui_built=1
else
  status=1
fi
if grep -m3 -noE -- '(-I|-isystem )[^ ]*[Qq]t6[^ ]*|-DQT_[A-Z_]+' "$nogui/compile_commands.json" ||
   grep -m3 -noE '[^ ]*(libQt6|Qt6::)[^ ]*' "$nogui/build.ninja"; then
  echo "Qt appears in the build without Qt (above)" >&2
  status=1
fi

# Lower still than the build beside them: they fill the time it leaves. The
# two trees' tests run side by side: most of them wait (on servers, on time
# limits), and run one tree after the other they were the last to end.
# The tree without Qt has no system test: its long tests run with the rest.
phase "release tests (the others), and those without Qt: in the background"
in_background release-other run_tests "$release" 15 "${other_tests[@]}"
if [ "$nogui_built" -eq 1 ]; then
  in_background nogui-other run_tests "$nogui" 15 -E '^system_'
fi

phase "asan build: the rest"
if nice -n 10 "$root/scripts/build.sh" asan ulz_check; then
  phase "asan tests (the others)"
  run_tests "$asan" 10 "${other_tests[@]}" || status=1
else
  echo "The asan build failed (above)." >&2
  status=1
fi

phase "waiting for the tests in the background"
for pid in "${background[@]}"; do
  wait "$pid" || true
done
background=()
failed=()
[ "$status" -eq 0 ] || failed+=("foreground (above)")
for name in release-other nogui-other release-long release-system asan-long asan-system; do
  [ -e "$state/$name.log" ] || continue
  phase "$name: its output"
  cat "$state/$name.log"
  if [ "$(cat "$state/$name.status" 2>/dev/null)" != 0 ]; then
    failed+=("$name")
    status=1
  fi
done
phase "end"
if [ "$status" -ne 0 ]; then
  echo "Failed: ${failed[*]}" >&2
fi
exit $status
