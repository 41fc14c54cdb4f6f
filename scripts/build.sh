#!/usr/bin/env bash
# Configures (once) and builds one build tree.
#   scripts/build.sh            -> build/       (the program and the tests)
#   scripts/build.sh asan       -> build-asan/  (the same with AddressSanitizer + UBSan,
#                                  the core tests' cases in one process)
#   scripts/build.sh nogui      -> build-nogui/ (without Qt: the core, the Linux
#                                  layers and the tests that need no window; the
#                                  core tests' cases in one process)
# Targets after the kind build only those (default: everything).
# Warnings are errors here, as in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) dir="$root/build"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)
    dir="$root/build-asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DULZ_SANITIZE=ON -DULZ_TEST_CASES_APART=OFF)
    # clang compiles this tree in a little over half of GCC's time, and its
    # warnings are not GCC's: a second compiler's eye on the same code. Its
    # sanitizer runtimes come in a package of their own (libclang-rt). The
    # normal tree, of which the package is made, stays GCC's.
    if clang=$(command -v clang++) && [ -f "$("$clang" -print-file-name=libclang_rt.asan-x86_64.a)" ]; then
      flags+=(-DCMAKE_CXX_COMPILER="$clang")
    fi
    ;;
  # The same build type as the normal tree: the objects both compile alike
  # come from the cache (ccache) in the second one built.
  nogui) dir="$root/build-nogui"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DULZ_GUI=OFF -DULZ_TEST_CASES_APART=OFF) ;;
  *) echo "usage: $0 [release|asan|nogui] [TARGET...]" >&2; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
# ccache, when installed, lets later builds and other checkouts of the tree
# reuse objects: paths under the checkout are hashed relative to it and the
# build folder is left out, so a clone in another folder (as in CI) finds the
# objects of this one. Set here rather than left to a machine's ccache.conf.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  # What lets ccache cache the objects compiled with a precompiled header.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
# lld links the large test programs (Qt, sanitizers, debug info) much faster than ld.
if command -v ld.lld >/dev/null; then flags+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld); fi
# Configured once, and again when a flag above is not yet in the tree's cache.
configure=0
[ -f "$dir/build.ninja" ] || configure=1
for flag in "${flags[@]}"; do
  [[ $flag =~ ^-D([A-Z_]+)=(.*)$ ]] || continue
  cached=$(sed -n "s/^${BASH_REMATCH[1]}:[A-Z]*=//p" "$dir/CMakeCache.txt" 2>/dev/null || true)
  [ "$cached" = "${BASH_REMATCH[2]}" ] && continue
  configure=1
  # CMake keeps the compiler it first found: another one needs a new cache.
  if [ "${BASH_REMATCH[1]}" = CMAKE_CXX_COMPILER ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
done
if [ "$configure" -eq 1 ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DULZ_WERROR=ON "${flags[@]}" >/dev/null
fi
cmake --build "$dir" "${targets[@]}" -- -k 0
