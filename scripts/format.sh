#!/usr/bin/env bash
# Formats every C++ file of src, tests, bench and scripts with clang-format
# and the project's .clang-format:
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists what differs and
#                               exits 1 when any file is not formatted
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  "") mode=(-i) ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
# Debian 12 ships clang-format 14 as clang-format; the style is checked with it.
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "$format not found; install Debian's clang-format package (scripts/install-deps.sh does)." >&2
  exit 1
fi
cd "$root"
mapfile -d '' files < <(find src tests bench scripts -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print0 | sort -z)
if [ "${mode[0]}" = -i ]; then
  "$format" --style=file -i "${files[@]}"
  exit 0
fi
if ! report=$("$format" --style=file "${mode[@]}" "${files[@]}" 2>&1); then
  printf '%s\n' "$report"
  echo
  echo "Not formatted (run scripts/format.sh to fix):"
  printf '%s\n' "$report" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/  \1/p' | sort -u
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
