#!/usr/bin/env bash
# scripts/fuzz answers --help with its own usage before it configures or
# builds anything, and refuses an unknown argument just as early. A cmake
# that only notes it was called stands in for the real one.
#
#   fuzz_help_test.sh <source> <scratch folder>
set -uo pipefail
root=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho "$*" >>"%s/cmake-called"\nexit 1\n' "$scratch" >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
failed=0
fail() { echo "$1" >&2; failed=1; }

help=$(PATH="$scratch/bin:$PATH" "$root/scripts/fuzz" --help 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "scripts/fuzz --help answered $status"
grep -q '^usage: scripts/fuzz ' <<<"$help" || fail "scripts/fuzz --help does not print its own usage: $help"
grep -q -- '--replay I' <<<"$help" || fail "the usage does not name --replay"

wrong=$(PATH="$scratch/bin:$PATH" "$root/scripts/fuzz" --sede 7 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "scripts/fuzz --sede answered $status, not 2"
grep -q "unknown argument '--sede'" <<<"$wrong" || fail "the refusal does not name the argument: $wrong"

[ ! -e "$scratch/cmake-called" ] || fail "scripts/fuzz ran cmake first: $(cat "$scratch/cmake-called")"
[ "$failed" -eq 0 ] && echo ok
