// Export names and environment guard for the stand-in tests.
#include "standin_test_helpers.h"

#include "qelvo/entry_points.h"
#include "test_support.h"

#include <cstring>
#include <stdexcept>

namespace standin_test {

// Reads a PE file's export names, expands the one list in QELVO_ENTRY_POINTS into names and into
// lookups, and swaps an environment variable for a scope, the constructor saving what the
// destructor puts back.
std::vector<std::string> export_names(const std::wstring& path) { return zvtest::read_pe_exports(path).names; }

std::vector<std::string> collector_entry_names() {
    return {
#define STANDIN_TEST_ENTRY_NAME(name, result, parameters) #name,
        QELVO_ENTRY_POINTS(STANDIN_TEST_ENTRY_NAME)
#undef STANDIN_TEST_ENTRY_NAME
    };
}

bool bind_collector(HMODULE module, collector_api& api) {
    bool complete = true;
// A miss leaves that pointer null and the lookups go on, so a false result still comes with the
// names that were found.
#define STANDIN_TEST_RESOLVE(name, result, parameters)                                                    \
    api.name = reinterpret_cast<result(*) parameters>(reinterpret_cast<void*>(::GetProcAddress(module, #name))); \
    complete = complete && api.name != nullptr;
    QELVO_ENTRY_POINTS(STANDIN_TEST_RESOLVE)
#undef STANDIN_TEST_RESOLVE
    return complete;
}

scoped_environment::scoped_environment(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)) {
    wchar_t buffer[32768];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
    // Length 0 means either an empty or an absent variable; the last error, cleared beforehand,
    // tells them apart, so an empty one is not restored as removed.
    if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) previous_ = std::wstring(buffer, length);
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

scoped_environment::~scoped_environment() {
    ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

} // namespace standin_test
