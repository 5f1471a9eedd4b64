#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix, without Wine's dialogs or debug
# output; the process becomes Wine's, which ends with the program's exit status.
#
#   tests/windows/run_under_wine.sh PREFIX [PROGRAM.exe [ARGUMENT...]]
#
# The prefix is made on first use (wineboot); Mono and Gecko are not asked for. Without a
# program, only the prefix is made.
set -euo pipefail

prefix=$1
shift
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd) # Wine wants an absolute path

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait
fi

[ $# -gt 0 ] || exit 0
exec wine "$@"
