#!/bin/sh
# The Wine prefix of one test run, used by every test of a cross-built tree.
#   wine-prefix.sh setup <link> <wine>    makes a prefix in a fresh temporary folder, points
#                                         <link> at it and keeps a wineserver alive for it
#   wine-prefix.sh cleanup <link> <wine>  stops that wineserver, removes the folder and <link>
# Tests name the prefix by <link>, which is known when the tree is configured.
set -eu
action="$1" link="$2" wine="$3"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

remove() {
  if [ -L "$link" ]; then
    target="$(readlink "$link")"
    WINEPREFIX="$link" "$wineserver" -k 2>/dev/null || true
    rm -f "$link"
    case "$target" in
      */marrowvale-wine.*) rm -rf "$target" ;;
    esac
  fi
}

case "$action" in
  setup)
    remove # what an interrupted run left behind
    dir="$(mktemp -d "${TMPDIR:-/tmp}/marrowvale-wine.XXXXXX")"
    ln -s "$dir" "$link"
    export WINEPREFIX="$link"
    "$wineserver" -p </dev/null >/dev/null 2>&1 # it stays: keep it off the test's output
    # Wine has no 32-bit half here; its remarks about that are noise.
    "$wine" wineboot -i >/dev/null 2>&1
    [ -d "$dir/drive_c/windows/system32" ] || { echo "wineboot made no prefix in $dir" >&2; exit 1; }
    echo "Wine prefix $dir"
    ;;
  cleanup)
    remove
    ;;
  *)
    echo "usage: wine-prefix.sh setup|cleanup <link> <wine>" >&2
    exit 2
    ;;
esac
