#!/usr/bin/env bash
# Installs what is missing, checks the formatting, and runs the tests with
# ctest: those that need no window on a build without Qt (which shows that
# the core and the Linux layers need none), then every test on the normal
# build and on the AddressSanitizer + UBSan build.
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
"$root/scripts/build.sh" nogui ulz_unit_tests ulz_platform_tests ulz_curl_loading_tests ulz_fuzz_targets ||
  status=1
if grep -m3 -noE -- '(-I|-isystem )[^ ]*[Qq]t6[^ ]*|-DQT_[A-Z_]+' "$nogui/compile_commands.json" ||
   grep -m3 -noE '[^ ]*(libQt6|Qt6::)[^ ]*' "$nogui/build.ninja"; then
  echo "Qt appears in the build without Qt (above)" >&2
  status=1
fi
echo "== tests without Qt"
ctest --test-dir "$nogui" --output-on-failure -j2 -E '^system_' || status=1

for kind in release asan; do
  dir="$root/build"
  [ "$kind" = asan ] && dir="$root/build-asan"
  echo "== $kind build"
  "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done
exit $status
