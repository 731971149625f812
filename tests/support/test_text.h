// Text helpers for the tests: output split into lines, and case names for
// test listings.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

// Splits bytes into lines at "\n", dropping a "\r" before it.
std::vector<std::string> split_lines(const std::string& text);

// A parameterised case's name for test listings, made from a descriptive text:
// its words (runs of letters and digits) joined with a capital each, so that
// "no_prefs key" gives "NoPrefsKey".
std::string case_name(const std::string& text);

} // namespace zvtest
