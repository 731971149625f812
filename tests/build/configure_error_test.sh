#!/usr/bin/env bash
# A configure that cannot succeed stops before any language is enabled, with
# one error whose message is a single line that names what to do.
#
#   configure_error_test.sh <source> <scratch folder> <expected text> [cmake args...]
#
# Passes when cmake fails, reports exactly one error, the error's message is
# one line and holds <expected text>.
set -uo pipefail
source=$1 scratch=$2 expected=$3
shift 3

rm -rf "$scratch"
output=$(cmake -S "$source" -B "$scratch" "$@" 2>&1 </dev/null)
status=$?
fail() { printf '%s\n--- cmake printed:\n%s\n' "$1" "$output" >&2; exit 1; }

[ "$status" -ne 0 ] || fail "cmake succeeded"
errors=$(grep -c '^CMake Error' <<<"$output")
[ "$errors" -eq 1 ] || fail "expected one CMake error, found $errors"
# CMake prints a message under its "CMake Error at ..." line, indented, and
# ends it with an empty line: the message is the one line in between.
message=$(sed -n '/^CMake Error/,/^$/p' <<<"$output" | sed '1d;/^$/d')
[ "$(wc -l <<<"$message")" -eq 1 ] || fail "the error's message is not one line"
[[ "$message" == *"$expected"* ]] || fail "the error's message does not say '$expected'"
echo "ok:$message"
