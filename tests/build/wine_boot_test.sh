#!/usr/bin/env bash
# The prefix boot step (cmake/boot-wine-prefix.sh) with a stand-in Wine loader:
# a failed boot fails the step, shows what the loader printed and writes no
# stamp; a boot that made the prefix's registry writes the stamp.
#
#   wine_boot_test.sh <boot script> <scratch folder> fails|no-registry|boots
set -uo pipefail
boot=$1 scratch=$2 mode=$3

rm -rf "$scratch"
mkdir -p "$scratch"
loader="$scratch/loader"
cat > "$loader" <<'LOADER'
#!/bin/sh
echo "loader: called with $*"
case "$ZV_FAKE_BOOT" in
    fails) echo "loader: cannot create the prefix" >&2; exit 3 ;;
    no-registry) exit 0 ;;
    boots) mkdir -p "$WINEPREFIX" && : > "$WINEPREFIX/system.reg" ;;
esac
LOADER
chmod +x "$loader"
stamp="$scratch/prefix/.zv-booted"
output=$(/bin/sh "$boot" "$stamp" "$scratch/boot.log" "$loader" /bin/true \
         "WINEPREFIX=$scratch/prefix" "ZV_FAKE_BOOT=$mode" 2>&1)
status=$?
fail() { printf '%s\n--- the boot step printed:\n%s\n' "$1" "$output" >&2; exit 1; }

case "$mode" in
    fails | no-registry)
        [ "$status" -ne 0 ] || fail "the boot step succeeded"
        [ ! -e "$stamp" ] || fail "the stamp was written"
        [[ "$output" == *"loader: called with wineboot -i"* ]] || fail "the loader's output is not shown"
        if [ "$mode" = fails ]; then
            [[ "$output" == *"exited with 3"* && "$output" == *"cannot create the prefix"* ]] ||
                fail "the loader's exit code and error are not shown"
        fi
        ;;
    boots)
        [ "$status" -eq 0 ] || fail "the boot step failed"
        [ -e "$stamp" ] || fail "no stamp"
        ;;
esac
echo ok
