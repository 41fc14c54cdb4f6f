#!/usr/bin/env bash
# Installs what is missing, builds, and starts UlvekLineZelk.
#
# As root (sudo ./scripts/run.sh) it first brings up the simulated line of
# scripts/demo-line.sh and starts the program on it, with the line's settings
# folder; the line goes down when the program ends, also on Ctrl-C. Started
# with sudo, the program runs as the user who called sudo, on that user's
# display. Without root it starts the program with the config.ini beside the
# executable, as a plain build does.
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
# From here on, whatever ends this script takes the line down.
trap '"$demo" down' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
settings=$("$demo" up --owner "$user")
echo "Simulated line up; settings in $settings. Close the program to take it down."

# The transfers write their temporary file in the current folder: the
# settings folder belongs to the user.
cd "$settings"
status=0
if [ "$user" = root ]; then
  "$exe" --settings "$settings" || status=$?
else
  home=$(getent passwd "$user" | cut -d: -f6)
  uid=$(id -u "$user")
  vars=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin
        LANG="${LANG:-C.UTF-8}" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}")
  [ -n "${WAYLAND_DISPLAY:-}" ] && vars+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -d "/run/user/$uid" ] && vars+=(XDG_RUNTIME_DIR="/run/user/$uid")
  runuser -u "$user" -- env -i "${vars[@]}" "$exe" --settings "$settings" || status=$?
fi
exit "$status"
