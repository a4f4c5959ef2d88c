#!/bin/sh
# Runs a Windows program of the MinGW-w64 cross build under wine64: in the
# build's own Wine prefix, set up once on first use however many tests start
# at the same moment, with Wine's debug output off and the MinGW-w64 run-time
# DLLs (libstdc++, libgcc, winpthreads) on the DLL search path.
#
#   wine64-run.sh <wine64> <prefix> <run-time dir>[:<run-time dir>...] <program> [arguments...]
set -eu
wine=$1
prefix=$2
runtime=$3
shift 3

WINEPREFIX=$prefix
WINEDEBUG=-all
# No Mono or Gecko installer on first start: nothing here needs them.
WINEDLLOVERRIDES="mscoree,mshtml="
# A WINEPATH of the caller's (the folder of installed DLLs) comes first.
WINEPATH=${WINEPATH:+$WINEPATH;}$(printf '%s' "$runtime" | tr ':' ';')
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEPATH

if [ ! -f "$prefix/.set-up" ]; then
  mkdir -p "$prefix"
  # wineserver -w waits until the new prefix is written out.
  flock "$prefix/.lock" sh -c '
    [ -f "$WINEPREFIX/.set-up" ] && exit 0
    "$1" wineboot --init >/dev/null 2>&1
    "$(dirname "$1")/wineserver" -w
    touch "$WINEPREFIX/.set-up"' sh "$wine"
fi
exec "$wine" "$@"
