#!/usr/bin/env bash
# Takes the README's pictures of the program's windows, as root:
#
#   sudo scripts/screenshots.sh [BUILD_DIR]
#
# Without BUILD_DIR it installs what is missing and builds build/ first. It
# brings up the simulated line of scripts/demo-line.sh, starts the program's
# windows on the line's settings in a virtual X display (xvfb-run), as the
# user who called sudo (root otherwise), and lets tools/ulz_screenshots drive
# them: a statistics test with a test download under the connection analysis,
# a ping benchmark, a throughput benchmark, the options window and the
# verification window checking the ping report. The pictures replace those of
# docs/. It takes about five minutes, and installs openbox, which frames the
# windows, when it is missing. The line goes down at the end, also on failure
# or Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/scripts/demo-line.sh"

die() {
    echo "screenshots: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "run it as root (sudo $0): the simulated line needs it"
[ $# -le 1 ] || die "usage: $0 [BUILD_DIR]"
if [ $# -eq 1 ]; then
    build=$(cd "$1" && pwd) || die "no build folder $1"
else
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh" release
    build=$root/build
fi
program=$build/tools/ulz_screenshots
responder=$build/tests/system/ulz_delayed_responder
[ -x "$program" ] || die "no $program: build first (scripts/build.sh)"
[ -x "$responder" ] || die "no $responder: build first (scripts/build.sh)"
if ! command -v xvfb-run >/dev/null || ! command -v xauth >/dev/null; then
    die "xvfb-run and xauth are needed (scripts/install-deps.sh)"
fi
# The pictures show the windows in their frames, drawn by openbox from Debian.
if ! command -v openbox >/dev/null; then
    echo "Installing openbox, the window manager of the pictures"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends openbox >/dev/null
fi

# The pictures land in docs/ of the repository, which must be a folder of
# the repository's owner, not a link to somewhere else.
docs=$root/docs
owner=$(stat -c %u:%g "$root")
if [ ! -e "$docs" ]; then
    mkdir -m 0755 "$docs"
    chown "$owner" "$docs"
fi
if [ ! -d "$docs" ] || [ -L "$docs" ]; then die "$docs is not a folder"; fi
[ "$(stat -c %u "$docs")" = "${owner%%:*}" ] || [ "$(stat -c %u "$docs")" = 0 ] ||
    die "$docs belongs to someone else"

user=${SUDO_USER:-root}
id -u "$user" >/dev/null 2>&1 || user=root
shots=""
tmp=""
driver=""
# From here on, whatever ends this script takes the line down.
cleanup() {
    if [ -n "$driver" ]; then
        kill -TERM -- "-$driver" 2>/dev/null || kill -TERM "$driver" 2>/dev/null || true
        wait "$driver" 2>/dev/null || true
    fi
    "$demo" down || true
    [ -n "$shots" ] && rm -rf --one-file-system "$shots"
    [ -n "$tmp" ] && rm -f "$tmp"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
settings=$("$demo" up --owner "$user" --responder "$responder")

# The driver writes the pictures into a folder of its own, as the user.
shots=$(mktemp -d /tmp/ulz-shots.XXXXXX)
# Only a close button in the title bars, so that the short title of a
# message box is not cut down to make room for the others.
cat >"$shots/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Clearlooks</name><titleLayout>NLC</titleLayout></theme>
</openbox_config>
EOF
chown "$user": "$shots"
home=$(getent passwd "$user" | cut -d: -f6)
vars=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
# The transfers write their temporary file in the current folder: the
# settings folder belongs to the user.
cd "$settings"
# A window manager frames the windows and their message box, with their
# titles, as users see them. timeout makes a process group of its own, so a
# stop of this script ends the driver, the display and the window manager.
# shellcheck disable=SC2016  # the inner script expands its own arguments
timeout --kill-after=10 900 runuser -u "$user" -- env -i "${vars[@]}" \
    xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' \
    bash -c 'openbox --sm-disable --config-file "$0/openbox.xml" >/dev/null 2>&1 &
             wm=$!
             sleep 1
             status=0
             "$@" || status=$?
             kill "$wm"
             exit "$status"' "$shots" "$program" --settings "$settings" --out "$shots" &
driver=$!
status=0
wait "$driver" || status=$?
driver=""
[ "$status" -eq 0 ] || die "the windows did not get through (see above); docs/ is unchanged"

# Copied as the user, so a link planted in the folder reads nothing the user
# could not read; each picture goes in by a rename, never through a link.
for picture in "$shots"/*.png; do
    name=$(basename "$picture")
    tmp=$(mktemp "$docs/.$name.XXXXXX")
    runuser -u "$user" -- cat "$picture" >"$tmp"
    [ "$(head -c 8 "$tmp" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        die "$name is not a PNG picture"
    chmod 0644 "$tmp"
    chown "$owner" "$tmp"
    mv -fT "$tmp" "$docs/$name"
    tmp=""
    echo "docs/$name: $(stat -c %s "$docs/$name") bytes"
done
