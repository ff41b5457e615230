#!/bin/sh
# Runs a Windows test program that shows windows: inside a private X session (run this
# under scripts/xsession.py) and a Wine prefix of its own made there, since the prefix the
# other tests share has no display. Removes the prefix and its wineserver at the end.
#   with_display.sh <emulator> <program> [args...]
#   with_display.sh <emulator> --host <command> [args...]   (a host command that uses the prefix)
set -eu
emulator="$1"
shift
dir="$(mktemp -d "${TMPDIR:-/tmp}/mv-wine-display.XXXXXX")"
wineserver="$(dirname "$emulator")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
trap 'WINEPREFIX="$dir" "$wineserver" -k 2>/dev/null || true; rm -rf "$dir"' EXIT
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$emulator" wineboot -i >/dev/null 2>&1
if [ "$1" = "--host" ]; then
  shift
  "$@"
else
  "$emulator" "$@"
fi
