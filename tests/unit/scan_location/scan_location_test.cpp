// The result file location: composing paths, creating the product and results
// folders, refusing identifiers that do not name a plain file, and the lines
// logged on the way.
#include "common/scan_helpers.h"

#include "common/text_utils.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_text.h"
#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <ostream>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Gives an empty string when the lookup fails, which SetUp turns into a fatal failure before any
// path is built on it.
std::wstring known_program_data() {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw);
    // Takes ownership before hr is looked at, because the shell asks the caller to free this
    // pointer whether or not the call succeeded.
    const orvik::win::unique_cotaskmem<wchar_t> folder(raw);
    return SUCCEEDED(hr) && folder ? std::wstring(folder.get()) : std::wstring();
}

// A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, so the directory bit
// alone would report a folder that does not exist.
bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Works for a file or a folder, since tests put either in the same place. Attributes are reset
// first because DeleteFileW refuses a read-only file; on a folder DeleteFileW fails and
// delete_tree does the work. Results are ignored, so a path that was never created is no error.
void remove_any(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
    zvtest::delete_tree(path);
}

// Each test starts without the product folder. A product folder that was
// there before is moved aside and put back afterwards.
class ScanLocation : public testing::Test {
protected:
    void SetUp() override {
        program_data_ = known_program_data();
        ASSERT_FALSE(program_data_.empty());
        product_ = program_data_ + L"\\Zentravo Tavrin";
        results_ = product_ + L"\\.results";
        // A sibling of the product folder, so setting it aside is a rename within one parent and
        // never a move to another volume, which MoveFileW cannot do for a folder.
        saved_ = product_ + L".saved-by-scan-location-test";
        if (zvtest::file_exists(product_)) {
            ASSERT_FALSE(zvtest::file_exists(saved_)) << "a previous run left " << orvik::utf16_to_utf8(saved_);
            ASSERT_TRUE(::MoveFileW(product_.c_str(), saved_.c_str()));
            moved_aside_ = true;
        }
    }
    void TearDown() override {
        remove_any(results_);
        remove_any(product_);
        // Comes after the removals because MoveFileW fails while something still stands at the
        // target name.
        if (moved_aside_) ::MoveFileW(saved_.c_str(), product_.c_str());
    }

    std::wstring program_data_;
    std::wstring product_;
    std::wstring results_;
    std::wstring saved_;
    // Set only once the rename in SetUp has succeeded, so TearDown renames back only what this
    // test moved.
    bool moved_aside_ = false;
};

// ---------------------------------------------------------------------------
// Composing the path

TEST_F(ScanLocation, FirstCallCreatesBothFolders) {
    std::wstring result = L"before";
    ASSERT_TRUE(scan::ScanGetResultFileName(result, L"42"));
    // With C:\ProgramData as the known folder this is C:\ProgramData\Zentravo Tavrin\.results\42.
    EXPECT_EQ(result, results_ + L"\\42");
    EXPECT_TRUE(is_folder(product_));
    EXPECT_TRUE(is_folder(results_));
    EXPECT_FALSE(zvtest::file_exists(result)) << "the result file itself is not created";

    // The folders exist now; a second call finds them.
    std::wstring again;
    ASSERT_TRUE(scan::ScanGetResultFileName(again, L"43"));
    EXPECT_EQ(again, results_ + L"\\43");
}

// The accepted side of the name rule, chosen close to the refused list below: COM1 is a device but
// COM10 and COM0 are not, and " con" passes because a leading blank makes it another name. Only
// the first identifier finds the folders missing; the later ones reuse them.
TEST_F(ScanLocation, IdentifierUsedUnchanged) {
    const std::vector<std::wstring> identifiers = {
        L"scan-0001.json",
        L"42",
        L"1a2b3c4d-0000-4000-8000-1234567890ab",
        L"x.y.z",
        L"with blank",
        L"J\u00f6rg",
        L".hidden",
        L"..x",
        L"x..",
        // Near misses of device names are ordinary names.
        L"CONSOLE",
        L"COM10",
        L"COM0",
        L"LPT0",
        L"NULL",
        L"xcon",
        L"con_1",
        L"AUX1",
        L"CONIN",
        L"CONOUT",
        L"PRN2.txt",
        L" con",
        L"CON$",
        // Superscripts other than one to three, and a superscript elsewhere.
        L"COM\u2074",
        L"LPT\u2070",
        L"COM\u00b9\u00b9",
        L"AUX\u00b9",
        L"CO\u00b9",
    };
    for (const std::wstring& id : identifiers) {
        SCOPED_TRACE(orvik::utf16_to_utf8(id));
        std::wstring result;
        ASSERT_TRUE(scan::ScanGetResultFileName(result, id));
        EXPECT_EQ(result, results_ + L"\\" + id);
    }
}

TEST_F(ScanLocation, EmptyIdentifierCreatesNothing) {
    // A marker text: a failed call must leave the caller's string as it was, neither cleared nor
    // half composed.
    std::wstring result = L"before";
    EXPECT_FALSE(scan::ScanGetResultFileName(result, L""));
    EXPECT_EQ(result, L"before");
    EXPECT_FALSE(zvtest::file_exists(product_));
}

// The device cases agree with one reading: take the text before the first dot, drop trailing
// blanks, ignore case, then compare. So "aux . json" gives "aux " and then "aux", and "nul.tar.gz"
// gives "nul". An extension therefore does not turn a device name into a file name.
TEST_F(ScanLocation, IdentifiersThatNameNoPlainFileAreRefused) {
    const std::vector<std::wstring> identifiers = {
        // Folder parts, drives, the folder itself and its parent.
        L"a\\b",
        L"a/b",
        L"\\",
        L"/",
        L"..\\..\\Windows\\win.ini",
        L"../x",
        L"C:x",
        L":",
        L"x:",
        L"file:stream",
        L".",
        L"..",
        // Devices, in any case, with or without an extension, with trailing
        // blanks and dots before the extension.
        L"CON",
        L"con",
        L"Con",
        L"PRN",
        L"prn",
        L"AUX",
        L"aux",
        L"NUL",
        L"nul",
        L"Nul",
        L"COM1",
        L"com1",
        L"COM5",
        L"COM9",
        L"LPT1",
        L"lpt5",
        L"LPT9",
        L"COM\u00b9",
        L"com\u00b2",
        L"COM\u00b3",
        L"LPT\u00b9",
        L"lpt\u00b2",
        L"LPT\u00b3",
        L"COM\u00b9.json",
        L"lpt\u00b3 .txt",
        L"CONIN$",
        L"conin$",
        L"CONOUT$",
        L"Conout$",
        L"con.txt",
        L"COM1.json",
        L"nul.tar.gz",
        L"LPT3.",
        L"nul.",
        L"CON .txt",
        L"NUL  ",
        L"aux . json",
        L"PRN..x",
        L"CONOUT$.log",
    };
    for (const std::wstring& id : identifiers) {
        SCOPED_TRACE(orvik::utf16_to_utf8(id));
        std::wstring result = L"before";
        EXPECT_FALSE(scan::ScanGetResultFileName(result, id));
        EXPECT_EQ(result, L"before");
        // Since no refusal creates the folder, each round starts from the same state and the check
        // stays meaningful for every identifier.
        EXPECT_FALSE(zvtest::file_exists(product_)) << "refused before any folder is made";
    }
}

TEST_F(ScanLocation, ResultsFolderThatIsAFileFails) {
    // The product folder is made by hand so that the first level succeeds and the failure comes
    // from the second one.
    ASSERT_TRUE(::CreateDirectoryW(product_.c_str(), nullptr));
    zvtest::write_file_bytes(results_, "not a folder");
    std::wstring result = L"before";
    EXPECT_FALSE(scan::ScanGetResultFileName(result, L"42"));
    EXPECT_EQ(result, L"before");
    EXPECT_FALSE(is_folder(results_));
}

// Here the first level is already blocked, so the results folder has no parent to be created in.
TEST_F(ScanLocation, ProductFolderThatIsAFileFails) {
    zvtest::write_file_bytes(product_, "not a folder");
    std::wstring result = L"before";
    EXPECT_FALSE(scan::ScanGetResultFileName(result, L"42"));
    EXPECT_EQ(result, L"before");
}

TEST_F(ScanLocation, EnsureDirectory) {
    EXPECT_FALSE(scan::ScanEnsureDirectory(L""));
    // A folder that already exists counts as success, not as a failure to create it.
    EXPECT_TRUE(scan::ScanEnsureDirectory(program_data_));
    // One level is created, not more.
    EXPECT_FALSE(scan::ScanEnsureDirectory(results_));
    // The failed call for the nested folder must not leave its parent behind.
    EXPECT_FALSE(zvtest::file_exists(product_));
    EXPECT_TRUE(scan::ScanEnsureDirectory(product_));
    EXPECT_TRUE(is_folder(product_));
    EXPECT_TRUE(scan::ScanEnsureDirectory(product_));
    zvtest::write_file_bytes(results_, "x");
    EXPECT_FALSE(scan::ScanEnsureDirectory(results_));
}

// ---------------------------------------------------------------------------
// os_path_t::append

struct append_case {
    const char* name;
    std::wstring base;
    std::wstring component;
    bool ok;
    std::wstring joined; // when ok
};

// Prints the name alone, which keeps texts of more than 32,000 characters out of the test output.
std::ostream& operator<<(std::ostream& out, const append_case& c) { return out << c.name; }

// The capacity counts the terminating null, so the longest text is one less. Must stay above
// append_cases, whose initializer reads it; globals in one source file are initialized in order of
// definition.
const std::wstring limit_text(os_path_t::capacity - 1, L'a'); // 32766 characters

// A backslash is added when the base has at least two characters and does not end in one; a slash
// does not count. It uses up length too: 32764 + 1 + 1 = 32766 still fits, 32765 + 1 + 1 = 32767
// does not, and a base of 32766 without a backslash fails even for an empty component.
const std::vector<append_case> append_cases = {
    {"EmptyBase", L"", L"x", true, L"x"},
    {"OneCharacterBase", L"C", L"x", true, L"Cx"},
    {"OneBackslashBase", L"\\", L"x", true, L"\\x"},
    {"DriveBase", L"C:", L"x", true, L"C:\\x"},
    {"PlainJoin", L"C:\\ProgramData", L"Zentravo Tavrin", true, L"C:\\ProgramData\\Zentravo Tavrin"},
    {"TrailingBackslashKept", L"C:\\ProgramData\\", L"x", true, L"C:\\ProgramData\\x"},
    {"TrailingSlashGetsBackslash", L"C:/ProgramData/", L"x", true, L"C:/ProgramData/\\x"},
    {"EmptyComponent", L"ab", L"", true, L"ab\\"},
    {"BothEmpty", L"", L"", false, L""},
    {"ExactlyAtLimit", limit_text.substr(0, 32764), L"b", true, limit_text.substr(0, 32764) + L"\\b"},
    {"OnePastLimit", limit_text.substr(0, 32765), L"b", false, L""},
    {"BaseAtLimitNeedsSeparator", limit_text, L"", false, L""},
    {"BaseAtLimitWithBackslash", limit_text.substr(0, 32765) + L"\\", L"", true, limit_text.substr(0, 32765) + L"\\"},
    {"BaseWithBackslashAndOneMore", limit_text.substr(0, 32765) + L"\\", L"b", false, L""},
    {"BaseBeyondLimit", limit_text + L"a", L"", false, L""},
    {"ComponentAtLimit", L"", limit_text, true, limit_text},
    {"ComponentBeyondLimit", L"", limit_text + L"a", false, L""},
    {"ShortBaseLongComponent", L"C", limit_text.substr(0, 32765), true, L"C" + limit_text.substr(0, 32765)},
};

class PathAppend : public testing::TestWithParam<append_case> {};

TEST_P(PathAppend, Joins) {
    const append_case& c = GetParam();
    std::wstring result = L"before";
    ASSERT_EQ(os_path_t::append(result, c.base, c.component), c.ok);
    if (c.ok) {
        // Compared inside EXPECT_TRUE so that a mismatch reports a length instead of printing both
        // long texts.
        EXPECT_TRUE(result == c.joined) << "length " << result.size();
        EXPECT_LE(result.size(), os_path_t::capacity - 1);
    } else {
        EXPECT_EQ(result, L"before");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathAppend, testing::ValuesIn(append_cases),
                         [](const testing::TestParamInfo<append_case>& test) {
                             // GoogleTest needs these names to be unique within the suite, so two
                             // rows of the table must not share a name.
                             return zvtest::case_name(test.param.name);
                         });

// Base and result are the same string here, so append must not clear or overwrite the result
// before it has finished reading the base.
TEST(PathAppendAlias, ResultMayBeTheBase) {
    std::wstring path = L"C:\\ProgramData";
    ASSERT_TRUE(os_path_t::append(path, path, L"x"));
    EXPECT_EQ(path, L"C:\\ProgramData\\x");
}

// ---------------------------------------------------------------------------
// The lines logged on the way, seen on the console of a probe process.

struct logged_line {
    std::string function; // the function column, as printed (right-aligned in 22)
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const logged_line& line) {
    return out << "[" << line.function << "] " << line.message;
}
// Needed by EXPECT_EQ on vectors of lines, which compares them element by element and in order.
bool operator==(const logged_line& a, const logged_line& b) {
    return a.function == b.function && a.message == b.message;
}

// The console lines of one probe run: info lines only, split into the
// function column and the message.
std::vector<logged_line> probe(const std::wstring& id, DWORD& exit_code) {
    // The quotes keep an empty identifier, or one with blanks, a single argument, so the probe
    // sees an argc of 2. Nothing is escaped: an identifier passed here must not contain a quote or
    // end in a backslash, which would swallow the closing quote.
    const auto run = zvtest::run_process(L"\"" + zvtest::program_folder() + L"\\scan_probe.exe\" \"" + id + L"\"");
    exit_code = run.exit_code;
    std::vector<logged_line> lines;
    for (const std::string& line : zvtest::split_lines(run.output)) {
        if (line.empty()) continue;
        const std::size_t bar = line.find("|  ");
        const std::size_t star = line.find("* ");
        // The test for bar < 22 protects the subtraction below from wrapping around. Six blanks
        // after the star mark an info line; anything else is reported as a failure instead of
        // being dropped silently.
        if (bar == std::string::npos || bar < 22 || star == std::string::npos || line[0] != ' ' ||
            line.compare(star + 2, 6, "      ") != 0) {
            ADD_FAILURE() << "not an info console line: " << line;
            continue;
        }
        // The function column is the 22 characters right before the bar, and the message starts
        // after the three characters of the separator.
        lines.push_back({line.substr(bar - 22, 22), line.substr(bar + 3)});
    }
    return lines;
}

// The column keeps the end of a long name: scan::ScanGetResultFileName has 27 characters and loses
// its first five, scan::ScanEnsureDirectory has 25 and loses three.
const std::string get_name = ":ScanGetResultFileName";   // last 22 of scan::ScanGetResultFileName
const std::string ensure_dir = "n::ScanEnsureDirectory"; // last 22 of scan::ScanEnsureDirectory

TEST_F(ScanLocation, LinesOfEmptyIdentifier) {
    DWORD exit_code = 0;
    const auto lines = probe(L"", exit_code);
    // 1 and not 2: the empty identifier did reach the probe as an argument and was refused by the
    // function, not by the command line check.
    EXPECT_EQ(exit_code, 1u);
    const std::vector<logged_line> expected = {{get_name, "scanID is empty"},
                                               {get_name, "ScanGetResultFileName failed"}};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(zvtest::file_exists(product_));
}

TEST_F(ScanLocation, LinesOfComposedPath) {
    DWORD exit_code = 0;
    const auto lines = probe(L"scan-7.json", exit_code);
    EXPECT_EQ(exit_code, 0u);
    // Both folders are created in this run, yet only the composed path is expected: creating a
    // folder adds no info line.
    const std::vector<logged_line> expected = {
        {get_name, "ScanGetResultFileName ok ==> " + orvik::utf16_to_utf8(results_) + "\\scan-7.json"}};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(is_folder(results_));
}

TEST_F(ScanLocation, LinesOfResultsFolderThatIsAFile) {
    ASSERT_TRUE(::CreateDirectoryW(product_.c_str(), nullptr));
    zvtest::write_file_bytes(results_, "not a folder");
    DWORD exit_code = 0;
    const auto lines = probe(L"42", exit_code);
    EXPECT_EQ(exit_code, 1u);
    // The inner function names the cause first, then the caller reports its own failure.
    const std::vector<logged_line> expected = {{ensure_dir, orvik::utf16_to_utf8(results_) +
                                                                " already exists and is not a directory"},
                                               {get_name, "ScanGetResultFileName failed"}};
    EXPECT_EQ(lines, expected);
}

TEST_F(ScanLocation, LinesOfRefusedIdentifiers) {
    for (const std::wstring id :
         {L"a/b", L"a\\b", L"C:x", L".", L"..", L"con.txt", L"Nul", L"COM1.json", L"CON .txt"}) {
        SCOPED_TRACE(orvik::utf16_to_utf8(id));
        DWORD exit_code = 0;
        const auto lines = probe(id, exit_code);
        EXPECT_EQ(exit_code, 1u);
        // For a refused name the general failure line comes before the reason, the reverse of the
        // empty identifier. The comparison depends on this order.
        const std::vector<logged_line> expected = {
            {get_name, "ScanGetResultFileName failed"},
            {get_name, "scanID '" + orvik::utf16_to_utf8(id) +
                           "' is not a plain file name (a folder, drive, . or .., or device name)"}};
        EXPECT_EQ(lines, expected);
    }
    // One check after the loop is enough, as nothing inside it removes the folder.
    EXPECT_FALSE(zvtest::file_exists(product_));
}

} // namespace
