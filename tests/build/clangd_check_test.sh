#!/usr/bin/env bash
# clangd understands the tree through .clangd: a product source checks with no
# error against the build's compile database.
#
#   clangd_check_test.sh <source> <build folder> <source file>
set -uo pipefail
root=$1 build=$2 file=$3
[ -f "$build/compile_commands.json" ] || {
    echo "no compile_commands.json in $build: configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON (the presets set it)" >&2
    exit 1
}
# .clangd names build/windows; another build folder is given on the command
# line, which takes its place and keeps .clangd's flags.
database=()
[ "$(realpath "$build")" = "$(realpath -m "$root/build/windows")" ] || database=(--compile-commands-dir="$build")
output=$(cd "$root" && clangd "${database[@]}" --check="$file" 2>&1)
status=$?
if [ "$status" -ne 0 ] ||
    ! grep -q "Loaded compilation database from $(realpath "$build")/compile_commands.json" <<<"$output" ||
    ! grep -q 'All checks completed, 0 errors' <<<"$output"; then
    grep -E '^E\[|compilation database|All checks' <<<"$output" >&2
    echo "clangd --check=$file failed (exit code $status)" >&2
    exit 1
fi
echo ok
