// Text helpers for the tests.
#include "test_text.h"

#include <cctype>

namespace zvtest {

// Both functions build their result in one forward pass: case_name drops separators and
// capitalises what follows them, split_lines cuts at each newline.
std::string case_name(const std::string& text) {
    std::string name;
    bool word_start = true;
    for (const char c : text) {
        // The character tests are undefined for negative values other than EOF, which a plain char
        // may hold.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(u)) : c;
        word_start = false;
    }
    return name;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final "\n" adds no empty line, but inner ones stay: "a\n\nb\n" gives "a", "", "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace zvtest
