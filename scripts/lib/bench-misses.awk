# Reads the output of the benchmark programs (scripts/bench) and prints, for
# each target it missed, the figure and a line saying what that miss means and
# what to do. Prints nothing when every target was met.
#
#   awk -f scripts/lib/bench-misses.awk build/windows/bench.log
#
# A figure belongs to the last line above it that is not indented (the
# comparison's title). A new benchmark row with a target gets its own line
# here; until then it gets the general one.

function meaning(title, row) {
    if (row ~ /empty run_/)
        return "beyond what every event costs whatever its report, reading a small report costs the event more than 1.6 times parsing it: the reader or the submission does more per element"
    if (row ~ /read \+ document/)
        return "the scan event no longer streams its report: it costs more than half of building the whole document; look for a copy, or an allocation per element, added to the reader or the submission"
    if (title ~ /^read_io[cr]_report/ && row ~ /null_parse_context/)
        return "the report reader does too much per value beyond the parser's least work; look at what it keeps and converts for each element"
    if (row ~ /null_parse_context/)
        return "the scan event spends too much beyond reading and parsing its report; the handling or the collector calls per element became dearer"
    if (title ~ /peak working set/)
        return "a run holds more than 2.5 times the report's size at its peak: a second copy of the report or of its results is being kept"
    if (row ~ /colliding/)
        return "threat names that share one hash value cost more than ordinary names: the de-duplication of threats_found depends on what the names hash to again (quadratic with hostile names)"
    if (row ~ / 2n \/ .* n:/)
        return "twice the input took more than 2.2 times as long: something grows faster than the input (a look-up or a copy per element over all the earlier ones)"
    if (title ~ /^load \+ free/)
        return "loading and freeing the module costs more than 1.3 times a C DLL with no runtime: it maps a library, imports or initialises more at load, or does work at load that belongs to first use (see the mapped libraries printed above, and benchmarks/README.md for what runs at load)"
    if (row ~ /obliged floor/)
        return "a plain event costs more than the calls it cannot do without, beyond the margin: the run does extra work on every event (a registry read, a module look-up, an allocation)"
    if (row ~ /empty loop/)
        return "a log call at a level that is off no longer costs only the switch test: the logging macro does work before it checks the level"
    if (row ~ /bare formatted write/)
        return "a file log line costs more than twice a bare formatted write: the logger formats, converts or flushes more than once per line"
    return "this figure is over its target; benchmarks/README.md says what it measures"
}

/^[^ ]/ && !/^==/ { title = $0; next }

/MISSED/ {
    row = $0
    sub(/^ +/, "", row)
    gsub(/  +/, " ", row)
    missed++
    figures[missed] = title ": " row
    meanings[missed] = meaning(title, row)
}

END {
    if (missed == 0) exit 0
    print ""
    printf "== %d target%s MISSED. A miss on a loaded machine (see the load averages) can be noise: run again,\n", missed, missed == 1 ? "" : "s"
    print "== and compare with main's figures on the same machine; a miss that stays is a cost the change added."
    for (i = 1; i <= missed; i++) {
        print "  " figures[i]
        print "    what it means: " meanings[i]
    }
}
