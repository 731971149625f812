#!/usr/bin/env bash
# scripts/tidy fails on a finding, and its message names the file and line,
# the check, and the command that shows the file's findings.
#
#   tidy_finds_test.sh <source> <build folder>
set -uo pipefail
root=$1 build=$2
file=tests/build/tidy/use_after_move.cpp
output=$("$root/scripts/tidy" --build="$build" "$root/$file" 2>&1)
status=$?
failed=0
fail() { echo "$1" >&2; failed=1; }
[ "$status" -eq 1 ] || fail "scripts/tidy answered $status on a file with a finding, not 1"
grep -q "^  $file:8:26: bugprone-use-after-move: 'text' used after it was moved$" <<<"$output" ||
    fail "the summary does not name the file, the line and the check"
grep -q "^  scripts/tidy $file$" <<<"$output" || fail "the message does not say how to see the file's findings"
[ "$failed" -eq 0 ] || { printf 'scripts/tidy printed:\n%s\n' "$output" >&2; exit 1; }
echo ok
