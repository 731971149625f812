#!/bin/sh
# Boots the build's private Wine prefix, serially, and writes the stamp only
# when the boot worked. A failed boot fails the build step and shows what Wine
# printed.
#
#   boot-wine-prefix.sh <stamp> <log> <loader> <server> VAR=value...
#
# The VAR=value arguments are the environment of every Wine call on the prefix
# (WINEPREFIX among them).
set -u
stamp=$1 log=$2 loader=$3 server=$4
shift 4

prefix=""
for assignment in "$@"; do
    case "$assignment" in WINEPREFIX=*) prefix=${assignment#WINEPREFIX=} ;; esac
done

rm -f "$stamp"
status=0
env "$@" "$loader" wineboot -i </dev/null >"$log" 2>&1 || status=$?
# Waits for the boot's server and system processes to end; nothing to wait for
# is not an error.
env "$@" "$server" -w </dev/null >>"$log" 2>&1 || true

if [ "$status" -ne 0 ] || [ -z "$prefix" ] || [ ! -f "$prefix/system.reg" ]; then
    {
        if [ "$status" -ne 0 ]; then
            echo "Booting the Wine prefix '$prefix' failed (wineboot exited with $status). Wine's output:"
        else
            echo "Booting the Wine prefix '$prefix' left no registry (system.reg). Wine's output:"
        fi
        sed 's/^/  /' "$log"
    } >&2
    exit 1
fi
touch "$stamp"
