#!/usr/bin/env bash
# A QTest program whose functions and data rows run as several system tests
# (parts that may run at once): checks that the parts, together, run every
# function and row the program has, and name none it lacks. A row added to
# the program and to no part would otherwise never run.
#
# usage: check_parts.sh TEST_BINARY ROW...
# Each ROW is what a part passes to the program: "function" or "function:tag".
# Rows that the program makes from its runner's environment are listed here
# without them, as their function alone, which a part then names whole.
set -u

[[ $# -ge 1 ]] || { sed -n '7p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
binary=$1
shift
declare -A given=() listed=()
for row in "$@"; do
    [[ -n ${given[$row]:-} ]] && { echo "named by two parts: $row" >&2; exit 1; }
    given[$row]=1
done
for row in "$@"; do
    [[ $row == *:* && -n ${given[${row%%:*}]:-} ]] && { echo "named by two parts: $row" >&2; exit 1; }
done

listing=$("$binary" -datatags 2>/dev/null) || { echo "$binary -datatags failed" >&2; exit 1; }
status=0
# Each line: the class, the function, then the data tag (which may hold spaces).
while read -r _ function tag || [[ -n ${function:-} ]]; do
    [[ -n ${function:-} ]] || continue
    listed[$function]=1
    if [[ -n $tag ]]; then
        listed[$function:$tag]=1
        [[ -n ${given[$function]:-} || -n ${given[$function:$tag]:-} ]] && continue
        echo "in no part: $function:$tag" >&2
    else
        [[ -n ${given[$function]:-} ]] && continue
        echo "in no part: $function" >&2
    fi
    status=1
done <<<"$listing"
for row in "$@"; do
    [[ -n ${listed[$row]:-} ]] && continue
    echo "not in $(basename "$binary"): $row" >&2
    status=1
done
[[ $status -eq 0 ]] && echo "every function and row of $(basename "$binary") is in one part"
exit "$status"
