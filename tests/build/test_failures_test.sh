#!/bin/sh
# scripts/test's list of what failed (scripts/lib/failures.awk), from a ctest
# log of each kind of result line: a failed GoogleTest case (its banners left
# out), a failed CMake script, a timeout with more output than is shown, a
# test not run, and passed and skipped tests, which are not listed.
#
#   test_failures_test.sh <source>
set -u
root=$1
fixture="$root/tests/build/test_failures"
listing=$(awk -v stage=stage -f "$root/scripts/lib/failures.awk" "$fixture/ctest.log") || {
    echo "the listing failed" >&2
    exit 1
}
if ! printf '%s\n' "$listing" | diff -u "$fixture/expected.txt" - >&2; then
    echo "the listing differs from $fixture/expected.txt (above: - expected, + listed)" >&2
    exit 1
fi
echo ok
