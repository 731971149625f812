// The built zvzph.dll as a file: it exports nothing, imports exactly the
// functions below, and its version resource carries the module's version and
// copyright.
#include "common/text_utils.h"
#include "test_files.h"
#include "test_pe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads the file's export table through the reader without loading the module. The ASSERT-free
// checks all run, so one failing run shows both counts and the first name together.
TEST(DllFile, ModuleExportsNothing) {
    const zvtest::pe_export_table table = zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvzph.dll");
    // Functions and names are counted apart because a PE image can export a function by ordinal
    // alone. Such an export would raise function_count while names stayed empty, so checking the
    // names by themselves would miss it.
    EXPECT_EQ(table.function_count, 0U);
    EXPECT_EQ(table.name_count, 0U);
    // gtest evaluates the streamed message only when the check fails. front() is therefore called
    // only on a list that has at least one name.
    EXPECT_TRUE(table.names.empty()) << table.names.front();
}

// Control for the test above: a reader that returned an empty table for every image would let
// ModuleExportsNothing pass for the wrong reason. Here the same function has to find one export,
// under its exact name.
TEST(DllFile, ExportReaderFindsTheHostsCradle) {
    // The same reader sees what an image does export.
    const zvtest::pe_export_table table = zvtest::read_pe_exports(zvtest::program_folder() + L"\\zvhost.exe");
    EXPECT_TRUE(table.present);
    EXPECT_EQ(table.function_count, 1U);
    EXPECT_EQ(table.names, std::vector<std::string>{"zvcradle"});
}

// Every function the module imports, from its own calls and from the statically
// linked C and C++ runtimes. Security software reads this table: a new entry
// here is a decision, and thread-control functions (SuspendThread,
// GetThreadContext, SetThreadContext) or OpenProcess have no place in it.
const std::set<std::string> expected_imports = {
    "ADVAPI32.dll!ConvertSidToStringSidW",
    "ADVAPI32.dll!ConvertStringSecurityDescriptorToSecurityDescriptorW",
    "ADVAPI32.dll!EqualSid",
    "ADVAPI32.dll!GetSecurityDescriptorOwner",
    "ADVAPI32.dll!GetSecurityInfo",
    "ADVAPI32.dll!GetTokenInformation",
    "ADVAPI32.dll!IsWellKnownSid",
    "ADVAPI32.dll!OpenProcessToken",
    "ADVAPI32.dll!RegGetValueW",
    "ADVAPI32.dll!SystemFunction036",

    "KERNEL32.dll!AcquireSRWLockExclusive",
    "KERNEL32.dll!CloseHandle",
    "KERNEL32.dll!CompareStringOrdinal",
    "KERNEL32.dll!CreateDirectoryW",
    "KERNEL32.dll!CreateFileW",
    "KERNEL32.dll!CreateSemaphoreW",
    "KERNEL32.dll!DeleteCriticalSection",
    "KERNEL32.dll!EnterCriticalSection",
    "KERNEL32.dll!FormatMessageA",
    "KERNEL32.dll!FreeLibrary",
    "KERNEL32.dll!GetConsoleMode",
    "KERNEL32.dll!GetCurrentProcess",
    "KERNEL32.dll!GetCurrentProcessId",
    "KERNEL32.dll!GetCurrentThreadId",
    "KERNEL32.dll!GetFileAttributesW",
    "KERNEL32.dll!GetFileInformationByHandle",
    "KERNEL32.dll!GetFileInformationByHandleEx",
    "KERNEL32.dll!GetFileSizeEx",
    "KERNEL32.dll!GetFinalPathNameByHandleW",
    "KERNEL32.dll!GetFullPathNameW",
    "KERNEL32.dll!GetLastError",
    "KERNEL32.dll!GetModuleFileNameW",
    "KERNEL32.dll!GetModuleHandleW",
    "KERNEL32.dll!GetProcAddress",
    "KERNEL32.dll!InitializeCriticalSection",
    "KERNEL32.dll!IsDBCSLeadByteEx",
    "KERNEL32.dll!IsDebuggerPresent",
    "KERNEL32.dll!IsProcessorFeaturePresent",
    "KERNEL32.dll!LeaveCriticalSection",
    "KERNEL32.dll!LoadLibraryExW",
    "KERNEL32.dll!LoadLibraryW",
    "KERNEL32.dll!LocalFree",
    "KERNEL32.dll!MultiByteToWideChar",
    "KERNEL32.dll!OutputDebugStringW",
    "KERNEL32.dll!QueryPerformanceCounter",
    "KERNEL32.dll!RaiseException",
    "KERNEL32.dll!ReleaseSRWLockExclusive",
    "KERNEL32.dll!ReleaseSemaphore",
    "KERNEL32.dll!RtlCaptureContext",
    "KERNEL32.dll!RtlLookupFunctionEntry",
    "KERNEL32.dll!RtlUnwindEx",
    "KERNEL32.dll!RtlVirtualUnwind",
    "KERNEL32.dll!SetFileInformationByHandle",
    "KERNEL32.dll!SetLastError",
    "KERNEL32.dll!Sleep",
    "KERNEL32.dll!TerminateProcess",
    "KERNEL32.dll!TryAcquireSRWLockExclusive",
    "KERNEL32.dll!TlsAlloc",
    "KERNEL32.dll!TlsFree",
    "KERNEL32.dll!TlsGetValue",
    "KERNEL32.dll!TlsSetValue",
    "KERNEL32.dll!VirtualProtect",
    "KERNEL32.dll!VirtualQuery",
    "KERNEL32.dll!WaitForSingleObject",
    "KERNEL32.dll!WideCharToMultiByte",
    "KERNEL32.dll!WriteConsoleW",

    // A report's name opened again for its attributes, inside its held
    // folder, the file's index, and the folder listed for that name alone.
    "ntdll.dll!NtCreateFile",
    "ntdll.dll!NtQueryDirectoryFile",
    "ntdll.dll!NtQueryInformationFile",

    "msvcrt.dll!___lc_codepage_func",
    "msvcrt.dll!___mb_cur_max_func",
    "msvcrt.dll!__iob_func",
    "msvcrt.dll!_amsg_exit",
    "msvcrt.dll!_close",
    "msvcrt.dll!_errno",
    "msvcrt.dll!_fdopen",
    "msvcrt.dll!_fileno",
    "msvcrt.dll!_get_osfhandle",
    "msvcrt.dll!_initterm",
    "msvcrt.dll!_lock",
    "msvcrt.dll!_open_osfhandle",
    "msvcrt.dll!_read",
    "msvcrt.dll!_snwprintf",
    "msvcrt.dll!_unlock",
    "msvcrt.dll!_vscwprintf",
    "msvcrt.dll!_vsnwprintf",
    "msvcrt.dll!_wfsopen",
    "msvcrt.dll!abort",
    "msvcrt.dll!calloc",
    "msvcrt.dll!fclose",
    "msvcrt.dll!fflush",
    "msvcrt.dll!fputc",
    "msvcrt.dll!fputs",
    "msvcrt.dll!fputws",
    "msvcrt.dll!fread",
    "msvcrt.dll!free",
    "msvcrt.dll!fwrite",
    "msvcrt.dll!islower",
    "msvcrt.dll!isspace",
    "msvcrt.dll!isupper",
    "msvcrt.dll!iswspace",
    "msvcrt.dll!localeconv",
    "msvcrt.dll!malloc",
    "msvcrt.dll!memchr",
    "msvcrt.dll!memcmp",
    "msvcrt.dll!memcpy",
    "msvcrt.dll!memmove",
    "msvcrt.dll!memset",
    "msvcrt.dll!realloc",
    "msvcrt.dll!strcmp",
    "msvcrt.dll!strerror",
    "msvcrt.dll!strlen",
    "msvcrt.dll!strncmp",
    "msvcrt.dll!vfprintf",
    "msvcrt.dll!wcslen",
};

// The checked build's libstdc++ assertions report a failed check through the
// library's own reporter (std::__glibcxx_assert_fail), which brings these.
const std::set<std::string> checked_build_imports = {
    "msvcrt.dll!_assert", "msvcrt.dll!getenv", "msvcrt.dll!sprintf", "msvcrt.dll!strstr", "msvcrt.dll!strtoul",
};

// Returns a copy so that the shared constant stays as listed. In a checked build the five extra
// names are merged in; a set ignores a name it already holds, so an overlap between the two lists
// would do no harm.
std::set<std::string> imports_of_this_build() {
    std::set<std::string> imports = expected_imports;
#ifdef ZV_CHECKED_BUILD
    imports.insert(checked_build_imports.begin(), checked_build_imports.end());
#endif
    return imports;
}

// Puts each name on its own indented line, with the line break in front, so that the list starts
// below the message it is streamed into. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "\n  " + name;
    return text;
}

// Compares the two sets in both directions, so a new import and a vanished one both fail. If the
// module began to import KERNEL32.dll!OpenProcess, that name would land in unexpected; if it
// stopped using memchr, msvcrt.dll!memchr would land in missing.
TEST(DllFile, ImportsExactlyTheExpectedFunctions) {
    const std::set<std::string> found = zvtest::read_pe_imports(zvtest::program_folder() + L"\\zvzph.dll");
    const std::set<std::string> expected = imports_of_this_build();
    std::vector<std::string> unexpected;
    std::vector<std::string> missing;
    // set_difference needs both ranges sorted in the same order, which std::set guarantees.
    // Swapping the containers for vectors would require sorting them first. Names are compared
    // exactly, so the spelling and case of the DLL part count too.
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    // Two EXPECTs rather than ASSERTs, so that a run with differences on both sides reports both
    // lists at once.
    EXPECT_TRUE(unexpected.empty()) << "imported, not in the expected list:" << joined(unexpected);
    EXPECT_TRUE(missing.empty()) << "in the expected list, no longer imported:" << joined(missing);
}

// Reads the resource from the file in the usual three steps: ask for its size, copy it into a
// buffer, then query blocks inside that buffer. The version is checked twice, as numbers in the
// fixed block and as text in the string block, since the two are stored separately and could drift
// apart.
TEST(DllFile, VersionResourceSaysVersionAndCopyright) {
    const std::wstring path = zvtest::program_folder() + L"\\zvzph.dll";
    // GetFileVersionInfoSizeW takes this output parameter but only sets it to zero; nothing later
    // uses it.
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 is how the call reports failure, so the test has to stop here instead of going
    // on with an empty buffer.
    ASSERT_GT(size, 0U) << "no version resource, error " << ::GetLastError();
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    // After the query this points into data, so it needs no freeing and is valid only while data
    // lives and is not resized.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The key of a single backslash selects the root block, which holds the fixed,
    // language-independent information. For this block length is a size in bytes, which is why it
    // is compared with sizeof below.
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), static_cast<unsigned>(ZVZPH_VERSION_MAJOR));
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), static_cast<unsigned>(ZVZPH_VERSION_MINOR));
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), static_cast<unsigned>(ZVZPH_VERSION_PATCH));
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), static_cast<unsigned>(ZVZPH_VERSION_BUILD));
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The strings of the one language block, US English in UTF-16.
    const std::wstring version = std::to_wstring(ZVZPH_VERSION_MAJOR) + L"." + std::to_wstring(ZVZPH_VERSION_MINOR) +
                                 L"." + std::to_wstring(ZVZPH_VERSION_PATCH) + L"." +
                                 std::to_wstring(ZVZPH_VERSION_BUILD);
    // The temporary vector lives until the loop ends, so the references bound to its pairs stay
    // valid in the body.
    for (const auto& [name, expected] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"CompanyName", L"Zentravo"},
             {L"FileVersion", version},
             {L"LegalCopyright", L"Copyright (C) 2026 Zentravo. All rights reserved."},
             {L"OriginalFilename", L"zvzph.dll"},
         }) {
        wchar_t* value = nullptr;
        UINT characters = 0;
        // The eight hex digits name the block: four for the language, then four for the code page.
        // A resource built for another language or code page has no such block, and the query
        // below fails even if its strings are right.
        const std::wstring key = L"\\StringFileInfo\\040904b0\\" + name;
        // This must be an ASSERT: after a failed query value could still be null, and building a
        // wstring from a null pointer is undefined behaviour. The streamed name tells which of the
        // strings was absent.
        ASSERT_TRUE(::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &characters))
            << orvik::utf16_to_utf8(name);
        // The wstring is read up to the terminating null, so the count in characters is not
        // needed.
        EXPECT_EQ(std::wstring(value), expected) << orvik::utf16_to_utf8(name);
    }
}

} // namespace
