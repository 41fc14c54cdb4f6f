#!/usr/bin/env bash
# Installs what is missing, checks the formatting, and runs the tests with
# ctest: those that need no window on a build without Qt (which shows that
# the core and the Linux layers need none), then every test on the normal
# build and on the AddressSanitizer + UBSan build.
#
# Each tree builds only what its tests run (the ulz_check targets, not the
# benchmark probes nor the tools), through ccache (scripts/build.sh). The
# system tests of the normal build spend their time waiting on shaped links
# and delayed hosts: they run in the background while the sanitizer build
# compiles, at a lower priority than they, and their output follows once
# they end.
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
"$root/scripts/build.sh" nogui ulz_check_unit ulz_check_platform ulz_check_fuzz || status=1
if grep -m3 -noE -- '(-I|-isystem )[^ ]*[Qq]t6[^ ]*|-DQT_[A-Z_]+' "$nogui/compile_commands.json" ||
   grep -m3 -noE '[^ ]*(libQt6|Qt6::)[^ ]*' "$nogui/build.ninja"; then
  echo "Qt appears in the build without Qt (above)" >&2
  status=1
fi
echo "== tests without Qt"
ctest --test-dir "$nogui" --output-on-failure -j2 -E '^system_' || status=1

release=$root/build
echo "== release build"
"$root/scripts/build.sh" release ulz_check
echo "== release tests (but the system tests)"
ctest --test-dir "$release" --output-on-failure -j2 -E '^system_' || status=1

# They read only the normal build's tree, which the sanitizer build leaves
# alone, and make namespaces of their own names; they still run one at a
# time (RUN_SERIAL), and the build yields the processors to them (nice).
echo "== release system tests: in the background during the asan build"
system_log=$release/Testing/system_tests.log
mkdir -p "$(dirname "$system_log")"
ctest --test-dir "$release" --output-on-failure -j2 -R '^system_' >"$system_log" 2>&1 &
system_pid=$!
trap 'kill "$system_pid" 2>/dev/null || true' INT TERM
asan_built=1
echo "== asan build"
nice -n 10 "$root/scripts/build.sh" asan ulz_check || asan_built=0
system_status=0
wait "$system_pid" || system_status=$?
trap - INT TERM
echo "== release system tests"
cat "$system_log"
[ "$system_status" -eq 0 ] || status=1
[ "$asan_built" -eq 1 ] || { echo "The asan build failed (above)." >&2; exit 1; }

echo "== asan tests"
ctest --test-dir "$root/build-asan" --output-on-failure -j2 || status=1
exit $status
