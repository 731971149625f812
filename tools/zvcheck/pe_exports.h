// The export names of a 64-bit DLL, read from its file as stored: the image
// is never mapped by the loader, so none of its code runs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zvcheck {

enum class pe_status : unsigned char {
    ok,
    cannot_open,  // the file could not be opened or read (`error` says why)
    too_large,    // larger than any collector: not read
    not_an_image, // no PE32+ headers, or headers that point outside the file
    not_x64,      // a PE32+ image for another machine than x64
    not_a_dll,    // an executable, not a library
};

struct pe_exports {
    pe_status status = pe_status::cannot_open;
    DWORD error = ERROR_SUCCESS;    // with cannot_open: the Windows error
    std::vector<std::string> names; // the names the export table holds (none: no table)
};

// Reads the export names of the image file at `path`.
[[nodiscard]] pe_exports read_pe_exports(const std::wstring& path);

} // namespace zvcheck
