#!/usr/bin/env bash
# scripts/bench's closing lines: one "what it means" line under each MISSED
# figure, the right one for its kind, none for a target that was met, and
# nothing at all when every target was met.
#
#   bench_misses_test.sh <source>
set -uo pipefail
root=$1
fixture="$root/tests/build/bench/output.txt"
summary=$(awk -f "$root/scripts/lib/bench-misses.awk" "$fixture") || { echo "the summary failed" >&2; exit 1; }
failed=0
fail() { echo "$1" >&2; failed=1; }

# The figure (part of its title) and a phrase of the meaning printed under it.
while IFS='|' read -r figure phrase; do
    line=$(printf '%s\n' "$summary" | grep -n -F -- "$figure" | head -n 1 | cut -d: -f1)
    if [ -z "$line" ]; then fail "no figure for '$figure'"; continue; fi
    next=$(printf '%s\n' "$summary" | sed -n "$((line + 1))p")
    [[ "$next" == "    what it means: "*"$phrase"* ]] ||
        fail "'$figure' is not followed by the meaning '$phrase'"
done <<'CASES'
m_ioc_scan_ran run_, 10 MB (10485800 bytes) (11 rounds, alternating): ratio run_ / read + document|no longer streams its report
compact run_, 1 MB|beyond what every event costs whatever its report
read_ior_report, 10 MB|the report reader does too much
peak working set growth|more than 2.5 times the report's size
distinct threat names|twice the input took more than 2.2 times
colliding names / ordinary names|share one hash value
a row that no rule knows|benchmarks/README.md says what it measures
load + free (times of 100)|more than 1.3 times a C DLL with no runtime
run_ / obliged floor|a plain event costs more than the calls it cannot do without
CASES

[ "$(printf '%s\n' "$summary" | grep -c 'what it means: ')" -eq 9 ] || fail "not one meaning per MISSED figure"
printf '%s\n' "$summary" | grep -q 'target <= 1.60: met\|empty loop' && fail "a met target is listed"
printf '%s\n' "$summary" | grep -q '^== 9 targets MISSED' || fail "the count of misses is not given"
[ -z "$(grep -v MISSED "$fixture" | awk -f "$root/scripts/lib/bench-misses.awk")" ] ||
    fail "a run without misses prints a summary"

[ "$failed" -eq 0 ] || { printf 'the summary was:\n%s\n' "$summary" >&2; exit 1; }
echo ok
