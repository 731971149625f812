#!/bin/sh
# check_test_labels.sh <ctest> <build folder> <label|label|...>
#
# Every test of the build carries one of the stage labels, so that a test
# preset that picks stages by label leaves no test out unnoticed. Lists, as
# CTest sees them (the GoogleTest cases included), the tests that no stage
# label matches; there must be none.
set -u
ctest=$1 build=$2 labels=$3
listing=$("$ctest" --test-dir "$build" -N -LE "^($labels)\$") || { echo "ctest -N failed: $listing"; exit 1; }
total=$(printf '%s\n' "$listing" | sed -n 's/^Total Tests: //p')
if [ "$total" != 0 ]; then
    echo "Tests without a stage label of $labels (tests/CMakeLists.txt):"
    printf '%s\n' "$listing" | grep 'Test *#'
    exit 1
fi
echo "Every test carries a stage label of $labels"
