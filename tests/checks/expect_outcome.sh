#!/bin/sh
# expect_outcome.sh <status> <pattern> <command...>
#
# Runs the command and passes when it exits with <status> and its output
# (standard output and standard error together) holds a line matching the
# extended regular expression <pattern> (an empty pattern: any output);
# prints the output either way.
set -u
expected_status=$1 pattern=$2
shift 2
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne "$expected_status" ]; then
    echo "expect_outcome: exit status $status, expected $expected_status" >&2
    exit 1
fi
if [ -n "$pattern" ] && ! printf '%s\n' "$output" | grep -Eq -- "$pattern"; then
    echo "expect_outcome: no line matches '$pattern'" >&2
    exit 1
fi
