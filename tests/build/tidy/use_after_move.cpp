// A fault the analysis must report, for scripts/tidy's own test. No target
// builds this file.
#include <string>
#include <utility>

std::size_t kept_and_moved_from(std::string text) {
    const std::string kept = std::move(text);
    return kept.size() + text.size();
}
