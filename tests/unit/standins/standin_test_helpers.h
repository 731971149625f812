// Helpers for the stand-in tests: the export names of a PE file, an
// environment variable set for the length of a scope, and the 34 collector
// entry-point names.
#pragma once

#include "qelvo/entry_points.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace standin_test {

// Names in the export directory of a PE32+ file, as stored (sorted); throws
// std::runtime_error when the file is not a readable PE32+ image.
std::vector<std::string> export_names(const std::wstring& path);

// The collector's entry-point names in binding order.
std::vector<std::string> collector_entry_names();

// The collector's entry points, looked up by name.
struct collector_api {
#define STANDIN_TEST_API_FIELD(name, result, parameters) result(*name) parameters = nullptr;
    QELVO_ENTRY_POINTS(STANDIN_TEST_API_FIELD)
#undef STANDIN_TEST_API_FIELD
};

// Fills `api` from the module's exports; false when a name is missing.
bool bind_collector(HMODULE module, collector_api& api);

// Sets (or, for nullopt, removes) an environment variable of this process and
// restores the previous state at the end of the scope.
class scoped_environment final {
public:
    scoped_environment(std::wstring name, const std::optional<std::wstring>& value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

} // namespace standin_test
