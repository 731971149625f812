#!/bin/sh
# What the C++ runtime puts into zvzph.dll. The module reads its numbers with
# its own parser, so none of libstdc++'s stream and locale machinery (about
# half a megabyte) may be linked in; and the shipped DLL stays small.
#
#   module_code_test.sh streams <nm> <debug file> <link map>
#       fails when the debug file holds a symbol of the stream or locale
#       classes, and names the first object outside libstdc++.a whose
#       reference pulled them in (the map's "included to satisfy reference by")
#   module_code_test.sh size <objdump> <dll> <most bytes>
#       fails when the stripped DLL is larger than <most bytes>
set -u

streams() {
    nm=$1 debug=$2 map=$3
    [ -f "$debug" ] || { echo "no debug file $debug" >&2; exit 1; }
    [ -f "$map" ] || { echo "no link map $map" >&2; exit 1; }
    work=$(mktemp -d) || exit 1
    trap 'rm -rf "$work"' EXIT
    # A class's own members, its vtables and typeinfo, and functions that take
    # or return one: std::locale, std::ctype<wchar_t>, std::basic_ios<...>.
    pattern='std::(__cxx11::)?(locale|ios_base|basic_ios|basic_streambuf|basic_istream|basic_ostream|ctype|num_get)([^A-Za-z0-9_]|$)'
    "$nm" -C --defined-only "$debug" >"$work/symbols" || { echo "$nm could not read $debug" >&2; exit 1; }
    [ -s "$work/symbols" ] || { echo "$debug holds no symbols" >&2; exit 1; }
    sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' "$work/symbols" | grep -E "$pattern" | sort -u >"$work/found"
    total=$(wc -l <"$work/symbols")
    if [ ! -s "$work/found" ]; then
        echo "ok: none of $total symbols of $(basename "$debug") belongs to the stream or locale classes"
        return 0
    fi

    echo "$(basename "$debug") holds $(wc -l <"$work/found") stream or locale symbols, for example:" >&2
    head -n 5 "$work/found" | sed 's/^/  /' >&2

    # The archive members the map says the link took, each with the object
    # and symbol that asked for it: "<member>\t<referrer>\t<symbol>".
    awk '
        /^Archive member included/ { inside = 1; next }
        inside && /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { exit }
        !inside || /^[ \t]*$/ { next }
        /^[^ \t]/ {
            member = $1
            rest = substr($0, length($1) + 1)
            if (rest !~ /^[ \t]*$/) referrer_line(rest)
            next
        }
        { referrer_line($0) }
        function referrer_line(text,    at) {
            sub(/^[ \t]+/, "", text)
            at = index(text, " (")
            if (at == 0) printf "%s\t%s\t\n", member, text
            else printf "%s\t%s\t%s\n", member, substr(text, 1, at - 1), substr(text, at + 2, length(text) - at - 2)
        }
    ' "$map" >"$work/members"
    archive=$(grep -o '^[^	]*libstdc++\.a(' "$work/members" | head -n 1 | sed 's/($//')
    [ -n "$archive" ] || { echo "the link map names no member of libstdc++.a" >&2; exit 1; }

    # The members of libstdc++.a that define one of the symbols found.
    "$nm" -C -A --defined-only "$archive" 2>/dev/null |
        sed -nE 's/^[^:]*:([^:]+):[0-9a-fA-F]+ [A-Za-z] (.*)$/\1\t\2/p' >"$work/archive"
    awk -F '\t' -v archive="$archive" '
        FILENAME == ARGV[1] { wanted[$0] = 1; next }
        ($2 in wanted) && !seen[$1]++ { print archive "(" $1 ")" }
    ' "$work/found" "$work/archive" >"$work/defining"
    # Only the members the link took.
    cut -f 1 "$work/members" | sort -u >"$work/taken"
    sort -u "$work/defining" | comm -12 - "$work/taken" >"$work/pulled"

    # Each such member back along "included to satisfy reference by" to the
    # first object outside libstdc++.a; for each such object, the shortest
    # chain, with the archive's folder left out.
    awk -F '\t' '
        function shown(name) { sub(/^.*\/libstdc\+\+\.a\(/, "libstdc++.a(", name); return name }
        FILENAME == ARGV[1] { referrer[$1] = $2; symbol[$1] = $3; next }
        {
            chain = shown($0)
            at = $0
            for (steps = 0; steps < 200 && (at in referrer) && referrer[at] ~ /libstdc\+\+\.a\(/; ++steps) {
                chain = shown(referrer[at]) " (" symbol[at] ")\n      -> " chain
                at = referrer[at]
            }
            ++members
            first = (at in referrer) ? referrer[at] : "(not in the map)"
            chain = first " (" symbol[at] ")\n      -> " chain
            if (!(first in best) || steps < length_of[first]) { best[first] = chain; length_of[first] = steps }
        }
        END {
            for (first in best) printf "first object outside libstdc++.a: %s\n  %s\n", first, best[first]
            if (members > 0) printf "(%d members of libstdc++.a in all)\n", members
        }
    ' "$work/members" "$work/pulled" >"$work/chains"
    if [ -s "$work/chains" ]; then
        cat "$work/chains" >&2
    else
        echo "no member of libstdc++.a that the link took defines them: look for an inline use" >&2
    fi
    exit 1
}

size() {
    objdump=$1 dll=$2 most=$3
    [ -f "$dll" ] || { echo "no DLL $dll" >&2; exit 1; }
    bytes=$(wc -c <"$dll")
    text_hex=$("$objdump" -h "$dll" | awk '$2 == ".text" { print $3 }')
    [ -n "$text_hex" ] || { echo "$objdump finds no .text in $dll" >&2; exit 1; }
    text=$((0x$text_hex))
    if [ "$bytes" -gt "$most" ]; then
        echo "$(basename "$dll") is $bytes bytes (.text $text), more than $most" >&2
        exit 1
    fi
    echo "ok: $(basename "$dll") is $bytes bytes (.text $text), at most $most"
}

mode=${1:-}
[ $# -gt 0 ] && shift
case "$mode" in
streams) [ $# -eq 3 ] || { echo "usage: $0 streams <nm> <debug file> <link map>" >&2; exit 2; }; streams "$@" ;;
size) [ $# -eq 3 ] || { echo "usage: $0 size <objdump> <dll> <most bytes>" >&2; exit 2; }; size "$@" ;;
*) echo "usage: $0 streams|size ..." >&2; exit 2 ;;
esac
