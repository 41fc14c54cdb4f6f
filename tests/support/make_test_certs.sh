#!/usr/bin/env bash
# Makes a CA of the tests' own and a server certificate it signs, for the
# HTTPS test servers: DIR/ca.pem, DIR/server.pem and DIR/server.key, valid two
# days, for the IP addresses given (127.0.0.1 always). DIR is made private.
#
# usage: make_test_certs.sh DIR [ADDRESS...]
set -eu
[[ $# -ge 1 ]] || { sed -n '6p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2; }
dir=$1
shift
mkdir -p "$dir"
chmod 700 "$dir"
san="IP:127.0.0.1"
for address in "$@"; do san+=",IP:$address"; done
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 \
    -subj "/CN=UlvekLineZelk test CA" 2>/dev/null
openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" \
    -subj "/CN=UlvekLineZelk test server" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$san" >"$dir/ext.cnf"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -out "$dir/server.pem" -days 2 -extfile "$dir/ext.cnf" 2>/dev/null
chmod 644 "$dir/ca.pem"
