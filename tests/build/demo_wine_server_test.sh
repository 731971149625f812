#!/usr/bin/env bash
# The demo stops the Wine server it started, and leaves alone a server that
# was already running on the prefix (a test run's, which other tests use).
#
#   demo_wine_server_test.sh <source> <build folder> own|running
set -uo pipefail
root=$1 build=$2 mode=$3
. "$root/scripts/lib/setup.sh"
zv_wine_env "$build"
server=/usr/lib/wine/wineserver64

# Wine servers of this prefix (the server inherits WINEPREFIX from its starter).
servers() {
    local process
    for process in /proc/[0-9]*; do
        case "$(cat "$process/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
        if tr '\0' '\n' < "$process/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            printf '%s ' "${process#/proc/}"
        fi
    done
}
fail() { echo "$1" >&2; "$server" -k </dev/null >/dev/null 2>&1; exit 1; }

# An earlier run's server may still be on its way out.
for _ in $(seq 50); do [ -z "$(servers)" ] && break; sleep 0.1; done
[ -z "$(servers)" ] || fail "a Wine server of $WINEPREFIX is already running ($(servers)); nothing to check"

if [ "$mode" = running ]; then
    "$server" -p </dev/null >/dev/null 2>&1 || fail "cannot start a Wine server"
    before=$(servers)
fi
log="$build/demo-wine-server-$mode.log"
"$root/scripts/demo" --prebuilt="$build" --name=m_feature_opened --feature=scan --subfeature=quick \
    >"$log" 2>&1 || { cat "$log" >&2; fail "the demo failed"; }
grep -q '^events sent: 1, events refused: 0$' "$log" || { cat "$log" >&2; fail "the demo sent no event"; }

left=$(servers)
if [ "$mode" = own ]; then
    [ -z "$left" ] || fail "the demo left its Wine server running: $left"
else
    [ "$left" = "$before" ] || fail "the demo stopped a server it did not start (before: $before, after: $left)"
    "$server" -k </dev/null >/dev/null 2>&1
    "$server" -w </dev/null >/dev/null 2>&1
fi
echo ok
