# Shared set-up of scripts/test and scripts/demo: the Debian packages the
# build needs, and configuring and building through the 'windows' presets.

ZV_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Complete for a minimal Debian 12 with --no-install-recommends: cmake only
# recommends make, which its "Unix Makefiles" generator (the preset's) needs.
# clang and lld build the test peers for the Microsoft C++ ABI; clang-tidy,
# clangd and clang-format are the analysis, editor and format tools;
# osslsigncode signs the release (scripts/package), and its test makes a
# certificate with openssl.
ZV_PACKAGES=(g++-mingw-w64-x86-64-win32 wine64 googletest picojson-dev cmake make clang lld
             clang-tidy clangd clang-format osslsigncode openssl)

zv_missing_packages() {
    local package
    for package in "${ZV_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$package"
        fi
    done
}

# Installs what is missing (as root), or prints the one command that does.
zv_ensure_packages() {
    local missing
    missing=$(zv_missing_packages | tr '\n' ' ')
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: $missing" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends $missing" >&2
        exit 1
    fi
    echo "Installing missing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
}

# ZV_JOBS caps the parallel build and test jobs (default: one per core).
zv_jobs() { echo "${ZV_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Configures (extra arguments go to that configure) and builds, through the
# presets named ZV_PRESET (default: windows).
zv_build() {
    local preset="${ZV_PRESET:-windows}"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" -j"$(zv_jobs)"
}

# What clang's tools (clang-tidy, clangd) must be told to read the MinGW cross
# build's commands, one flag a line: the target, the MinGW headers as the only
# system folder (never the machine's /usr/include), and the cross compiler's
# C++ library folders, which clang cannot ask GCC for; and silence about
# warning options only GCC knows. .clangd names the same.
zv_clang_cross_flags() {
    echo "--target=x86_64-w64-mingw32"
    echo "--sysroot=/usr/x86_64-w64-mingw32"
    echo "-Wno-unknown-warning-option"
    x86_64-w64-mingw32-g++-win32 -xc++ -E -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts here:$/,/^End of search list.$/s|^ \(/.*/include/c++.*\)$|\1|p' |
        while IFS= read -r folder; do echo "-isystem$(realpath "$folder")"; done
}

# The environment of every Wine call on the build's private prefix.
zv_wine_env() {
    local build="$1"
    export WINEPREFIX="$build/wineprefix"
    export TMPDIR="$build/winetmp"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=d"
    export LC_ALL=C.UTF-8
    mkdir -p "$TMPDIR"
}

# Runs a Windows program under Wine (zv_wine_env's prefix), as the tests do:
# a program whose Wine process failed to start is started again
# (cmake/wine-run). Its output comes when it ends.
zv_wine() { /bin/sh "$ZV_SOURCE_DIR/cmake/wine-run" /usr/lib/wine/wine64 "$@"; }

# One persistent Wine server on the prefix (zv_wine_env's) for all of a
# script's runs, each of which would otherwise start its own, stopped however
# the script ends. A server already running on the prefix (a test run's) is
# used and left alone: -p answers 0 only when it started one. Sets the
# script's EXIT trap.
zv_own_wine_server() {
    if /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1; then
        trap '/usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1; /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true' EXIT
        # The first program on a new server also starts Wine's own services,
        # which keep that program's standard streams open for as long as they
        # run: start them here, on /dev/null, so that no later program's pipe
        # (a benchmark's tee, a captured demo run) waits on them.
        /usr/lib/wine/wine64 cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
    fi
}

# The registry values of the demo (and of the documented examples, which must
# equal what the demo's collector receives): product values and consent under
# the key that stands for HKEY_LOCAL_MACHINE. $1: that key as a .reg path,
# $2: 1 for consent given, 0 for consent withdrawn.
zv_demo_registry() {
    local root="$1" consent="$2"
    cat <<REG
REGEDIT4

[$root\\SOFTWARE\\Zentravo Tavrin]
"sensor_name"="demo-sensor"
"anon_id"="5f0c2a9e-7d41-4b8e-9a63-0d2c11e4b7aa"
"product_version"="2.0.0.20"
"s_products"="tavrin-vault,tavrin-vpn"

[$root\\SOFTWARE\\Zentravo Tavrin\\prefs]
"eula"=dword:0000000$consent
"product_reports"=dword:0000000$consent
"personalized_security_tips"=dword:00000001
REG
}
