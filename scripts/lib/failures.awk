# Reads a ctest log written with --output-on-failure and prints, for each test
# that did not pass, its result line and the first lines of what it printed
# that say why: GoogleTest's banners and blank lines are left out (the test's
# name is in its result line). scripts/test
# ends with this, so that the last lines of a failed run name what failed.
#
#   awk -v stage=windows -f scripts/lib/failures.awk build/test-logs/windows.ctest.log

function flush() {
    if (name != "") {
        printf "-- %s: %s (%s)\n", stage, name, outcome
        for (i = 1; i <= kept; ++i) print "     " lines[i]
        if (dropped > 0) printf "     ... %d more lines in the stage's log\n", dropped
    }
    name = ""
    kept = 0
    dropped = 0
}

BEGIN { limit = 14 }

# A test's result line ends what the test before it printed.
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    flush()
    # A skipped test (a way this system cannot test by) did not fail.
    if ((match($0, /\*\*\*[A-Za-z ]+/) || / Not Run /) && !/\*\*\*Skipped/) {
        outcome = RSTART > 0 ? substr($0, RSTART + 3, RLENGTH - 3) : "Not Run"
        sub(/ +$/, "", outcome)
        name = $0
        sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
        sub(/ +(# GetParam\(\)|\.\.\.\.).*$/, "", name)
    }
    next
}

# The lines that are ctest's own, not a test's output.
/^ +Start +[0-9]+: / || /^[0-9]+% tests passed/ || /^Label Time Summary/ || /^The following tests/ {
    flush()
    next
}

name != "" {
    if ($0 ~ /^[ \t]*$/ || /^\[ *(==========|----------|PASSED|FAILED|RUN|OK) *\]/ || /^Running main\(\) from / ||
        /^Note: Google Test filter/ || /^ *[0-9]+ FAILED TESTS?$/ || /listed below:$/)
        next
    if (kept < limit)
        lines[++kept] = $0
    else
        ++dropped
}

END { flush() }
