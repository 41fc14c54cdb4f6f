#!/usr/bin/env bash
# Runs a system test that changes what the whole machine shares (its own
# network namespace and sysctls, its users) while holding the machine's lock
# of that name, so that it never overlaps the same test of another build tree
# or another run: ctest's RESOURCE_LOCK reaches only the tests of one run.
# The lock is held by this script alone: what the test leaves running does
# not keep it, and a kill of the script frees it.
#
# usage: machine_lock.sh NAME COMMAND [ARGS...]
# Without root the test runs at once (it skips then).
set -u

[[ $# -ge 2 && $1 =~ ^[a-z][a-z0-9_-]*$ ]] || { sed -n '9p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
name=$1
shift
[[ $(id -u) -eq 0 ]] || exec "$@"
# A folder of root's own, where no one else can put a file of that name.
folder=/run/ulz-tests
mkdir -p -m 700 "$folder" || exit 1
[[ -d $folder && ! -L $folder && $(stat -c %u "$folder") -eq 0 ]] ||
    { echo "$folder is not root's own folder" >&2; exit 1; }
exec 9>>"$folder/$name.lock" || exit 1
flock 9 || exit 1
# The test runs with the lock's descriptor closed, and ends with this script.
"$@" 9>&- &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
    wait "$child"
    status=$?
    # A trapped signal ends the wait early: wait again for the test's end.
    kill -0 "$child" 2>/dev/null || exit "$status"
done
