// What a PE32+ image file declares, read from the file as it is stored.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace zvtest {

// The export directory of a PE32+ image file as the file stores it; throws
// std::runtime_error when the file is no such image.
struct pe_export_table {
    bool present = false; // the image has an export directory
    DWORD function_count = 0;
    DWORD name_count = 0;
    std::vector<std::string> names; // as stored (sorted)
};
pe_export_table read_pe_exports(const std::wstring& path);
// The functions a PE32+ image file imports, each as "<dll>!<name>" (or
// "<dll>!#<ordinal>"), with the DLL's name as the import table spells it;
// throws std::runtime_error when the file is no such image.
std::set<std::string> read_pe_imports(const std::wstring& path);

} // namespace zvtest
