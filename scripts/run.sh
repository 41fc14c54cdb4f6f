#!/usr/bin/env bash
# Installs what is missing, builds, and starts UlvekLineZelk.
#
# As root (sudo ./scripts/run.sh) it first brings up the simulated line of
# scripts/demo-line.sh and starts the program on it, with the line's settings
# folder; the line goes down when the program ends, also on Ctrl-C. Started
# with sudo, the program runs as the user who called sudo, on that user's
# display. Without root it starts the program with the config.ini beside the
# executable, as a plain build does.
#
# Options go to the line (scripts/demo-line.sh up): while one user's program
# runs on the line, a second `sudo ./scripts/run.sh` is refused, and
# `sudo ./scripts/run.sh --name ulz-demo2 --net 10.214.1` starts another line
# beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The program, and the delayed responder of the simulated line's ping hosts
# (its FTP server is Python): not the tests, benchmarks and tools.
"$root/scripts/build.sh" release UlvekLineZelk ulz_delayed_responder
exe="$root/build/src/app/UlvekLineZelk"
demo="$root/scripts/demo-line.sh"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. In a virtual one:"
  if [ "$(id -u)" -eq 0 ]; then
    echo "  settings=\$(sudo $demo up)"
    echo "  xvfb-run -a -s '-screen 0 1024x768x24' $exe --settings \"\$settings\""
    echo "  sudo $demo down"
  else
    echo "  xvfb-run -a -s '-screen 0 1024x768x24' $exe"
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: starting without the simulated line (sudo $0 starts it on one)."
  exec "$exe"
fi

user=${SUDO_USER:-root}
id -u "$user" >/dev/null 2>&1 || user=root
name=ulz-demo
previous=""
for arg in "$@"; do
  [ "$previous" = --name ] && name=$arg
  previous=$arg
done
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The line is in use while this shell holds its in-use lock, through
# descriptor 9, which nothing started from here inherits: `up` takes the lock
# (or refuses a line in use), and another up or down of it refuses meanwhile.
lock=$("$demo" use-lock --name "$name")
exec 9<"$lock"
settings=$("$demo" up "$@" --owner "$user" --lock-fd 9)
# From here on, whatever ends this script takes down the line it made.
trap '"$demo" down --name "$name" --lock-fd 9' EXIT
echo "Simulated line up; settings in $settings. Close the program to take it down."

# The transfers write their temporary file in the current folder: the
# settings folder belongs to the user.
cd "$settings"
status=0
if [ "$user" = root ]; then
  "$exe" --settings "$settings" 9<&- || status=$?
else
  home=$(getent passwd "$user" | cut -d: -f6)
  uid=$(id -u "$user")
  vars=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin
        LANG="${LANG:-C.UTF-8}" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}")
  [ -n "${WAYLAND_DISPLAY:-}" ] && vars+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -d "/run/user/$uid" ] && vars+=(XDG_RUNTIME_DIR="/run/user/$uid")
  runuser -u "$user" -- env -i "${vars[@]}" "$exe" --settings "$settings" 9<&- || status=$?
fi
exit "$status"
