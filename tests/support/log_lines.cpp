// Parsers of the module's log lines.
#include "log_lines.h"

#include <regex>

namespace zvtest {

namespace {

// A column "%-6ld": the digits, then blanks up to six characters.
bool left_aligned_id(const std::string& digits, const std::string& blanks) {
    // Padding only fills up to six: "1234" needs exactly two blanks, while "1234567" overflows the
    // column and must have none.
    return digits.size() >= 6 ? blanks.empty() : digits.size() + blanks.size() == 6;
}

// Strips leading blanks only, as for a right-aligned column; an all-blank column gives an empty
// string.
std::string without_padding(const std::string& column) {
    const std::size_t first = column.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : column.substr(first);
}

} // namespace

std::optional<log_line> parse_console_line(const std::string& line, std::size_t function_width) {
    // Built on each call because the function column's width is a parameter. The dot matches no
    // line terminator, so a line that still ends in a carriage return is rejected.
    const std::regex layout("^([ we])([0-9]+)( *)\\* (     |-wrn-|-err-) (.{9})\\] (.{" +
                            std::to_string(function_width) + "})\\|  (.*)$");
    std::smatch match;
    if (!std::regex_match(line, match, layout)) return std::nullopt;
    if (!left_aligned_id(match[2], match[3])) return std::nullopt;
    log_line parsed;
    parsed.letter = match.str(1)[0];
    parsed.thread_id = match[2];
    parsed.tag = match[4];
    parsed.library = match[5];
    parsed.function = without_padding(match[6]);
    parsed.message = match[7];
    parsed.text = line;
    // The letter is the tag's second character.
    if (parsed.letter != parsed.tag[1]) return std::nullopt;
    return parsed;
}

std::optional<log_line> parse_debugger_line(const std::string& line) {
    // The width is fixed here, so the expression is compiled once and kept. Both ids are followed
    // by their own padding group, which the pattern leaves unchecked and left_aligned_id then
    // tests.
    static const std::regex layout("^([0-9]+)( *)\\* ([0-9]+)( *)\\* (.{8}) (     |-wrn-|-err-) (.{9})\\] (.{" +
                                   std::to_string(console_function_width) + "})\\|  (.*)$");
    std::smatch match;
    if (!std::regex_match(line, match, layout)) return std::nullopt;
    if (!left_aligned_id(match[1], match[2]) || !left_aligned_id(match[3], match[4])) return std::nullopt;
    log_line parsed;
    parsed.process_id = match[1];
    parsed.thread_id = match[3];
    parsed.host = match[5];
    parsed.tag = match[6];
    // This layout has no leading letter, so it is taken from the tag: "-err-" gives 'e' and the
    // blank tag gives a space, the same values a console line carries.
    parsed.letter = parsed.tag[1];
    parsed.library = match[7];
    parsed.function = without_padding(match[8]);
    parsed.message = match[9];
    parsed.text = line;
    return parsed;
}

std::vector<std::string> messages(const std::vector<log_line>& lines) {
    std::vector<std::string> result;
    for (const log_line& line : lines) result.push_back(line.message);
    return result;
}

// Pass a space to select the lines with a blank tag; input order is kept.
std::vector<std::string> messages_at(const std::vector<log_line>& lines, char letter) {
    std::vector<std::string> result;
    for (const log_line& line : lines)
        if (line.letter == letter) result.push_back(line.message);
    return result;
}

// Compares the whole message exactly; a substring does not count.
bool has_message(const std::vector<log_line>& lines, const std::string& message) {
    for (const log_line& line : lines)
        if (line.message == message) return true;
    return false;
}

} // namespace zvtest
