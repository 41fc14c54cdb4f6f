#!/usr/bin/env bash
# Fuzzes every parser that reads outside data, with clang and libFuzzer:
#   scripts/fuzz.sh [SECONDS]     each target runs SECONDS (60 by default)
# Installs clang and libFuzzer's runtime from Debian when they are missing
# (needs root then), builds the fuzz targets of tests/fuzz in build-fuzz/ and
# runs each on a working copy of its seed corpus (build-fuzz/corpus/NAME), so
# that the inputs it finds carry over to the next run. An input that crashes,
# leaks or hangs a target is copied into the target's seed corpus
# (tests/fuzz/corpus/NAME) as a regression seed, which ctest then replays; the
# script exits 1 when there was any. Prints executions, coverage and findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds]" >&2; exit 2; }

packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}. Run as root (or with sudo) to install them." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

dir=$root/build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DULZ_GUI=OFF >/dev/null
fi
if ! grep -q '^ULZ_LIBFUZZER_LINKS:INTERNAL=1$' "$dir/CMakeCache.txt"; then
  echo "clang in $dir cannot link libFuzzer; see $dir/CMakeFiles/CMakeError.log" >&2
  exit 1
fi

# One target per seed corpus: tests/fuzz/corpus/NAME is fuzzed by ulz_NAME_fuzz.
names=()
for corpus in "$root"/tests/fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
targets=()
for name in "${names[@]}"; do targets+=("ulz_${name}_fuzz"); done
cmake --build "$dir" --target "${targets[@]}"

findings=0
summary=()
for name in "${names[@]}"; do
  seeds=$root/tests/fuzz/corpus/$name
  work=$dir/corpus/$name
  artifacts=$dir/artifacts/$name
  log=$dir/logs/$name.log
  mkdir -p "$work" "$artifacts" "$dir/logs"
  echo "== $name: ${seconds} s"
  status=0
  "$dir/tests/fuzz/ulz_${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  found=0
  for crasher in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    [ -f "$crasher" ] || continue
    base=$(basename "$crasher")
    if [ ! -f "$seeds/$base" ]; then
      cp "$crasher" "$seeds/$base"
      echo "   new failing input, added as a regression seed: tests/fuzz/corpus/$name/$base"
    fi
    found=$((found + 1))
  done
  [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found=1  # failed without leaving an input
  findings=$((findings + found))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE '(INITED|DONE|NEW|REDUCE|pulse) +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 |
        sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+)/\1 edges, \2 features/')
  corpus=$(find "$work" -type f | wc -l)
  line="$name: ${runs:-?} executions, coverage ${cov:-?}, working corpus $corpus inputs, findings $found (exit $status)"
  echo "   $line   (log: $log)"
  summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
[ "$findings" -eq 0 ]
