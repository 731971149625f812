// The module's folder descriptor, the owner rule, and the checked open of a
// file against links and second names planted from the Linux side.
#include "common/checked_files.h"
#include "common/text_utils.h"

#include "file_links.h"
#include "test_processes.h"
#include "test_files.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

namespace {

using orvik::win::open_disposition;
using orvik::win::path_check;
using orvik::win::unique_local;

// Written out as a full SID because SDDL has no two-letter alias for this account, as it has SY
// for Local System and BA for the Administrators group. It goes after "O:" just as an alias would.
constexpr wchar_t trusted_installer[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The text buffer is allocated by the conversion call, so `unique_local` takes it before the copy
// is made. A failure throws instead of giving empty text, since `OwnerRule` reads an empty owner
// as "no owner" and would then test something else.
std::wstring sid_text(PSID sid) {
    LPWSTR raw = nullptr;
    if (!::ConvertSidToStringSidW(sid, &raw)) throw std::runtime_error("no SID text");
    const unique_local<wchar_t> text(raw);
    return text.get();
}

// Parses SDDL into a descriptor that the returned pointer owns. Text that does not parse throws: a
// null descriptor would make `owner_allowed` answer false, and a case that expects a refusal would
// then pass without testing its owner.
unique_local<void> built_descriptor(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        throw std::runtime_error("cannot build " + orvik::utf16_to_utf8(sddl));
    return unique_local<void>(raw);
}

// One row of the owner table: the owner that goes into the descriptor and the answer
// `owner_allowed` must give for it.
struct owner_case {
    const char* name;
    std::wstring owner; // SDDL owner; "self" stands for the process's account, empty for no owner
    bool allowed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const owner_case& c, std::ostream* os) { *os << c.name; }

class OwnerRule : public ::testing::TestWithParam<owner_case> {};

// Builds a descriptor that differs between cases in its owner alone and compares the decision with
// the table. The empty DACL ("D:") is there to make a valid descriptor in the case without an
// owner.
TEST_P(OwnerRule, AllowsOnlyTheSystemAdministratorsTrustedInstallerAndThisAccount) {
    const orvik::win::process_account self;
    ASSERT_NE(self.sid(), nullptr);
    // The account running the tests is not known when the table is written, so "self" is replaced
    // by its SID text here.
    const std::wstring owner = GetParam().owner == L"self" ? sid_text(self.sid()) : GetParam().owner;
    // Owner "SY" gives "O:SYD:". An empty owner leaves the "O:" part out altogether and gives
    // "D:", a descriptor whose owner is absent.
    const unique_local<void> descriptor = built_descriptor(owner.empty() ? L"D:" : L"O:" + owner + L"D:");
    EXPECT_EQ(orvik::win::owner_allowed(descriptor.get(), self.sid()), GetParam().allowed);
}

// BU is the built-in Users group and WD is Everyone. GoogleTest wants unique test names without
// blanks or punctuation, so the generator passes each name through `case_name`: "another_account"
// becomes "AnotherAccount".
INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerRule,
    ::testing::Values(owner_case{"system", L"SY", true}, owner_case{"administrators", L"BA", true},
                      owner_case{"trusted_installer", trusted_installer, true}, owner_case{"self", L"self", true},
                      owner_case{"another_account", L"S-1-5-21-1111111111-2222222222-3333333333-1001", false},
                      owner_case{"users", L"BU", false}, owner_case{"everyone", L"WD", false},
                      owner_case{"no_owner", L"", false}),
    [](const ::testing::TestParamInfo<owner_case>& test) { return zvtest::case_name(test.param.name); });

// The parameterised cases run under the suite name "Owners/OwnerRule", so this plain TEST can use
// the name `OwnerRule` without a fixture clash.
TEST(OwnerRule, ThisAccountCountsOnlyWhenKnown) {
    const orvik::win::process_account self;
    // The owner is the same as in the accepted "self" case. With a null account there is nothing
    // to match it against, so it is refused; a missing descriptor is refused as well, even with
    // the account known.
    const unique_local<void> descriptor = built_descriptor(L"O:" + sid_text(self.sid()) + L"D:");
    EXPECT_FALSE(orvik::win::owner_allowed(descriptor.get(), nullptr));
    EXPECT_FALSE(orvik::win::owner_allowed(nullptr, self.sid()));
}

// Takes the descriptor apart with the Windows ACL functions instead of comparing SDDL text, so the
// test pins the actual entries, their order, their inheritance flags and their exact masks.
TEST(FolderDescriptor, GrantsFullControlToSystemAdministratorsAndCreatorAndReadToUsers) {
    const orvik::win::process_account self;
    const unique_local<void> descriptor = orvik::win::folder_descriptor(self.sid());
    // The operand after << is evaluated just when the assertion fails, so the last error is read
    // then and not on the normal path.
    ASSERT_NE(descriptor, nullptr) << ::GetLastError();

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    // A protected DACL takes no inheritable entries from the parent folder. Without this bit the
    // folder could end up with more grants than the four checked below.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the parent";
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // `dacl` points into the descriptor's own memory: it is not freed separately and is valid
    // while `descriptor` lives.
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    // A DACL that is present but null grants everyone full access, so the presence flag alone does
    // not show that access is restricted.
    ASSERT_NE(dacl, nullptr);

    // Rows stand in the order the entries must have in the DACL, because the loop below pairs them
    // by index. The matcher is a `std::function` since the creator's row captures `self`, which a
    // plain function pointer could not do.
    const struct {
        const char* who;
        std::function<bool(PSID)> is;
        ACCESS_MASK mask;
    } expected[] = {
        {"SYSTEM", [](PSID sid) { return ::IsWellKnownSid(sid, WinLocalSystemSid) != FALSE; }, FILE_ALL_ACCESS},
        {"Administrators", [](PSID sid) { return ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != FALSE; },
         FILE_ALL_ACCESS},
        {"creator", [&](PSID sid) { return ::EqualSid(sid, self.sid()) != FALSE; }, FILE_ALL_ACCESS},
        {"Users", [](PSID sid) { return ::IsWellKnownSid(sid, WinBuiltinUsersSid) != FALSE; },
         // The two masks share their standard rights; read and execute is their union, 0x1200a9.
         FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}, // NOLINT(misc-redundant-expression)
    };
    // This has to be an ASSERT: the loop indexes `expected` by entry number, and a DACL with a
    // fifth entry would read past the end of the array.
    ASSERT_EQ(dacl->AceCount, std::size(expected));
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* raw = nullptr;
        ASSERT_TRUE(::GetAce(dacl, index, &raw));
        // The cast comes before the type is checked, which works for the header because all ACE
        // kinds begin with the same `ACE_HEADER`.
        const auto* const ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        SCOPED_TRACE(expected[index].who);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Files and subfolders both inherit the entry. The comparison is exact, so an inherit-only
        // flag, which would keep the entry from applying to the folder itself, would fail here.
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, expected[index].mask);
        // The SID is stored inline at the end of the entry and `SidStart` is its first DWORD, so
        // the address of that field is the SID's address. The const_cast is needed because PSID is
        // not a pointer to const.
        EXPECT_TRUE(expected[index].is(const_cast<DWORD*>(&ace->SidStart)));
    }
}

// Without an account there is no creator entry to build, so the result is null and the reason is
// left in the thread's last error, where callers of Windows functions look for it.
TEST(FolderDescriptor, NeedsTheCreatingAccount) {
    EXPECT_EQ(orvik::win::folder_descriptor(nullptr), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

// Creation makes just the last level and does not treat an existing folder as success. The two
// last errors let a caller tell "already there" from "the parent is missing", since the return
// value is false for both.
TEST(ProtectedFolder, IsCreatedOneLevelAndPassesItsCheck) {
    const zvtest::scratch_folder scratch;
    const std::wstring folder = scratch.file(L"logs");
    ASSERT_TRUE(orvik::win::create_protected_folder(folder.c_str())) << ::GetLastError();
    EXPECT_EQ(orvik::win::check_folder(folder.c_str()), path_check::passed);

    // The same path again: the folder made above is still there.
    EXPECT_FALSE(orvik::win::create_protected_folder(folder.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const std::wstring deeper = scratch.file(L"missing\\logs");
    EXPECT_FALSE(orvik::win::create_protected_folder(deeper.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// The link's target passes the same check when named directly, so the refusal is about the link
// and not about the folder behind it. A missing folder gets an answer of its own, `unavailable`.
TEST(CheckFolder, RefusesALinkedFolderAndAnswersUnavailableForAMissingOne) {
    const zvtest::scratch_folder scratch;
    const std::wstring elsewhere = scratch.file(L"elsewhere");
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
    // The link's own path comes first and its target second; `make_hard_link` likewise takes the
    // new name first and the existing file second.
    zvtest::make_symbolic_link(scratch.file(L"linked"), elsewhere);
    EXPECT_EQ(orvik::win::check_folder(scratch.file(L"linked").c_str()), path_check::folder_reparse_point);
    EXPECT_EQ(orvik::win::check_folder(elsewhere.c_str()), path_check::passed);
    EXPECT_EQ(orvik::win::check_folder(scratch.file(L"missing").c_str()), path_check::unavailable);
}

// The share mode lets others read the file but not open it for writing while the stream is open.
// The ccs flag makes the stream take wide characters and store UTF-8. `CheckedOpen` compares a
// case's opener with this function to decide whether to write.
std::FILE* open_for_append(const wchar_t* path) { return ::_wfsopen(path, L"at+,ccs=UTF-8", _SH_DENYWR); }
std::FILE* open_for_reading(const wchar_t* path) { return ::_wfopen(path, L"rt"); }

// The file a deceiving runtime opens instead of the one it was given.
std::wstring substitute_file;
// An opener receives nothing but the path, so the file to open instead comes through
// `substitute_file`, which the test sets before each open. The given path is ignored on purpose.
std::FILE* open_substitute(const wchar_t*) { return ::_wfopen(substitute_file.c_str(), L"rt"); }

// One shape a name in the folder can take. `plant` prepares the scratch folder
// and names the file to open; `target` is a file outside the folder that a
// link points at (empty: none), whose state must survive the open.
struct open_case {
    const char* name;
    open_disposition disposition;
    // Called with the path to get the runtime stream. What it really opened is checked too, as the
    // "runtime_opens_another_file" case shows.
    orvik::win::stream_opener open;
    path_check expected;
    // Whether a stream must come back. In the table below this is true exactly where `expected` is
    // `passed`: a refused open must not hand out a stream.
    bool opens;
    // Runs inside the test, after dir, outside and target.ini have been made, so it can link to
    // them or write into them.
    std::function<std::wstring(const zvtest::scratch_folder&)> plant;
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.name; }

// Compared as raw bytes after the open, so a byte-order mark, an appended line or a truncation
// would each show.
const std::string target_bytes = "elsewhere\r\n";

// scratch\dir (the folder the module opens in), scratch\outside\target.ini
// (a file elsewhere, present) and scratch\outside\absent.dll (not present).
std::wstring folder_in(const zvtest::scratch_folder& scratch) { return scratch.file(L"dir"); }
std::wstring existing_target(const zvtest::scratch_folder& scratch) { return scratch.file(L"outside\\target.ini"); }
std::wstring absent_target(const zvtest::scratch_folder& scratch) { return scratch.file(L"outside\\absent.dll"); }

// `name` in the folder becomes a symbolic link to `target`; the path of the name.
std::wstring linked_name(const zvtest::scratch_folder& scratch, const wchar_t* name, const std::wstring& target) {
    // The name must not exist yet, since the link is created at it. The target need not exist: the
    // "link_to_nothing" case passes a path with no file behind it.
    std::wstring path = folder_in(scratch) + L"\\" + name;
    zvtest::make_symbolic_link(path, target);
    return path;
}

class CheckedOpen : public ::testing::TestWithParam<open_case> {};

// Sets up the folder and a file outside it, lets the case plant its name, opens that name, writes
// if it got an append stream, and then looks at the files outside. The checks at the end hold for
// refused and accepted opens alike.
TEST_P(CheckedOpen, OpensOnlyTheFileItsFolderHolds) {
    const zvtest::scratch_folder scratch;
    ASSERT_TRUE(::CreateDirectoryW(folder_in(scratch).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"outside").c_str(), nullptr));
    zvtest::write_file_bytes(existing_target(scratch), target_bytes);
    // Set for each case, though just the case with `open_substitute` reads it.
    substitute_file = existing_target(scratch);
    const std::wstring path = GetParam().plant(scratch);

    orvik::win::checked_stream opened = orvik::win::open_checked_stream(path.c_str(), GetParam().disposition,
                                                                        GetParam().open);
    EXPECT_EQ(opened.check, GetParam().expected) << orvik::utf16_to_utf8(orvik::win::rule_text(opened.check));
    EXPECT_EQ(opened.stream != nullptr, GetParam().opens);
    // Really writes when an append stream was given. If a link were followed by mistake, the line
    // would land in target.ini and the byte comparison below would catch it, even apart from the
    // check's answer.
    if (opened.stream && GetParam().open == open_for_append) {
        std::fputws(L"line\n", opened.stream.get());
        std::fflush(opened.stream.get());
    }
    // Closes the stream before the files are read back, so nothing is left in its buffer and its
    // share mode no longer applies.
    opened.stream.reset();

    // Whatever the name was, nothing outside the folder changed or appeared.
    EXPECT_EQ(zvtest::read_file_bytes(existing_target(scratch)), target_bytes);
    // An open that creates files and follows a dangling link would make the link's target. That is
    // what this rules out for "link_to_nothing".
    EXPECT_FALSE(zvtest::file_exists(absent_target(scratch)));
}

// The rows cover plain names, links, a second hard link, a linked folder, a directory in the
// file's place and an opener that opens something else. Each refusal has its own `path_check`
// value, so a name refused for the wrong reason fails too.
const open_case open_cases[] = {
    {"existing_file", open_disposition::existing, open_for_reading, path_check::passed, true,
     [](const zvtest::scratch_folder& s) {
         zvtest::write_file_bytes(folder_in(s) + L"\\42", "{}");
         return folder_in(s) + L"\\42";
     }},
    {"missing_file_is_not_created", open_disposition::existing, open_for_reading, path_check::unavailable, false,
     [](const zvtest::scratch_folder& s) { return folder_in(s) + L"\\42"; }},
    {"missing_file_is_created_new", open_disposition::existing_or_new, open_for_append, path_check::passed, true,
     [](const zvtest::scratch_folder& s) { return folder_in(s) + L"\\x.log"; }},
    {"forward_slashes_and_other_case", open_disposition::existing, open_for_reading, path_check::passed, true,
     [](const zvtest::scratch_folder& s) {
         // Stored as dir\Report.json and asked for as /DIR/report.JSON. The asked spelling may
         // differ in case and in slashes and still be the same file.
         zvtest::write_file_bytes(folder_in(s) + L"\\Report.json", "{}");
         return s.path() + L"/DIR/report.JSON";
     }},
    {"link_to_an_existing_file", open_disposition::existing_or_new, open_for_append, path_check::file_final_path, false,
     [](const zvtest::scratch_folder& s) { return linked_name(s, L"x.log", existing_target(s)); }},
    {"link_to_nothing", open_disposition::existing_or_new, open_for_append, path_check::file_name_taken, false,
     [](const zvtest::scratch_folder& s) { return linked_name(s, L"x.log", absent_target(s)); }},
    {"report_linked_elsewhere", open_disposition::existing, open_for_reading, path_check::file_final_path, false,
     [](const zvtest::scratch_folder& s) { return linked_name(s, L"42", existing_target(s)); }},
    {"second_name_of_a_file", open_disposition::existing, open_for_reading, path_check::file_links, false,
     [](const zvtest::scratch_folder& s) {
         // A hard link is no reparse point: both names are equally the file itself, and this one
         // does lie in the folder. The number of names is what gives it away, hence `file_links`.
         zvtest::make_hard_link(folder_in(s) + L"\\42", existing_target(s));
         return folder_in(s) + L"\\42";
     }},
    {"folder_linked_elsewhere", open_disposition::existing_or_new, open_for_append, path_check::folder_reparse_point,
     false,
     [](const zvtest::scratch_folder& s) {
         // The folder itself is the link, and target.ini exists behind it. An open that followed
         // the link would succeed and append to the outside file.
         zvtest::make_symbolic_link(s.file(L"linked"), s.file(L"outside"));
         return s.file(L"linked\\target.ini");
     }},
    {"a_folder_by_that_name", open_disposition::existing_or_new, open_for_append, path_check::unavailable, false,
     [](const zvtest::scratch_folder& s) {
         ::CreateDirectoryW((folder_in(s) + L"\\x.log").c_str(), nullptr);
         return folder_in(s) + L"\\x.log";
     }},
    {"runtime_opens_another_file", open_disposition::existing, open_substitute, path_check::other_file, false,
     [](const zvtest::scratch_folder& s) {
         // The named file is in order and would pass by itself. The opener then returns a stream
         // on target.ini, so the refusal shows that the stream's file is compared with the checked
         // one.
         zvtest::write_file_bytes(folder_in(s) + L"\\42", "{}");
         return folder_in(s) + L"\\42";
     }},
};

INSTANTIATE_TEST_SUITE_P(Names, CheckedOpen, ::testing::ValuesIn(open_cases),
                         [](const ::testing::TestParamInfo<open_case>& test) {
                             return zvtest::case_name(test.param.name);
                         });

TEST(CheckedOpen, AppendedFileIsWhatTheRuntimeAloneWrites) {
    // The checked handle creates the file empty; the runtime's stream then
    // writes the byte-order mark and CR LF line ends as on a file it created.
    const zvtest::scratch_folder scratch;
    const std::wstring checked = scratch.file(L"checked.log");
    const std::wstring plain = scratch.file(L"plain.log");
    // The first round creates both files, the second appends to existing ones. The byte-order mark
    // must therefore appear once, at the start, and not again before the second line.
    for (int run = 0; run < 2; ++run) {
        orvik::win::checked_stream opened = orvik::win::open_checked_stream(checked.c_str(),
                                                                            open_disposition::existing_or_new,
                                                                            open_for_append);
        ASSERT_TRUE(opened.stream);
        std::fputws(L"caf\u00e9\n", opened.stream.get());
        // The same opener without the checks, as the reference the checked file is compared with.
        const orvik::win::unique_file direct(open_for_append(plain.c_str()));
        ASSERT_TRUE(direct);
        std::fputws(L"caf\u00e9\n", direct.get());
    }
    // Expected are 17 bytes: 3 for the mark and 7 for each line, with é as two bytes and CR LF at
    // the end. The literal is split after \xBF because the letters c, a and f are hex digits and
    // would be read as part of that escape.
    EXPECT_EQ(zvtest::read_file_bytes(checked), "\xEF\xBB\xBF"
                                                "caf\xC3\xA9\r\ncaf\xC3\xA9\r\n");
    EXPECT_EQ(zvtest::read_file_bytes(checked), zvtest::read_file_bytes(plain));
}

TEST(CheckedOpen, RelativeNameOpensInTheCurrentFolder) {
    const zvtest::scratch_folder scratch;
    zvtest::write_file_bytes(scratch.file(L"42"), "{}");
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, previous), 0U);
    // The current directory belongs to the whole process, and Windows keeps it open. It is put
    // back right after the open, before any check, so later tests are not affected and the scratch
    // folder can be deleted.
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch.path().c_str()));
    orvik::win::checked_stream opened = orvik::win::open_checked_stream(L"42", open_disposition::existing,
                                                                        open_for_reading);
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(opened.check, path_check::passed);
    EXPECT_TRUE(opened.stream);
}

} // namespace

namespace {

// Reads what a checked handle holds through the runtime's descriptor, which
// takes the handle over once it exists.
std::string read_through_handle(orvik::win::checked_file& file) {
    // On success the descriptor owns the handle, and closing the descriptor closes it. Text mode
    // turns CR LF into LF, so a file holding "{}\r\n" reads as "{}\n".
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.handle()), _O_RDONLY | _O_TEXT);
    // `file` still owns its handle here and will close it. The returned text equals none of the
    // expected contents, so the calling test fails visibly.
    if (descriptor < 0) return "<no descriptor>";
    // Must follow the successful conversion: from here on the descriptor closes the handle, and
    // without the release `file` would close it a second time.
    static_cast<void>(file.release());
    std::string text;
    char buffer[64];
    // Reads in pieces of up to 64 bytes until `_read` answers 0 at the end of the file or -1 on an
    // error; either ends the loop.
    for (int got = 0; (got = ::_read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::_close(descriptor);
    return text;
}

// Follows one checked file from open to release: the handle is given up to the runtime, while the
// folder stays held by `file` until the end of the test.
TEST(CheckedHandle, HoldsTheReportAndItsFolderAndGivesTheHandleUpOnce) {
    const zvtest::scratch_folder scratch;
    zvtest::write_file_bytes(scratch.file(L"42"), "{}\r\n");
    orvik::win::checked_file file = orvik::win::open_checked_file(scratch.file(L"42").c_str(),
                                                                  open_disposition::existing, 2);
    ASSERT_EQ(file.check(), path_check::passed) << orvik::utf16_to_utf8(orvik::win::rule_text(file.check()));
    EXPECT_FALSE(file.created());
    EXPECT_NE(file.folder().handle(), nullptr);
    ASSERT_FALSE(file.folder().path().empty());
    EXPECT_EQ(read_through_handle(file), "{}\n") << "text mode: CR LF arrives as LF";
    EXPECT_EQ(file.handle(), nullptr) << "released";
    // The name is held still: its folder cannot be removed while the levels are.
    EXPECT_TRUE(::DeleteFileW(scratch.file(L"42").c_str()));
    // The folder is empty by now, so the held folder handle is what stops the removal. That is why
    // the error is a sharing violation and not "directory not empty". `file` is destroyed before
    // `scratch`, which frees the folder for the clean-up.
    EXPECT_FALSE(::RemoveDirectoryW(scratch.path().c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// What a read through the checked handle asks afterwards: the held folder
// still names that very file, and it alone. Changed from the Linux side,
// which Windows share modes do not stop.
TEST(CheckedHandle, IsConfirmedOnlyWhileItsFolderNamesItAlone) {
    const zvtest::scratch_folder scratch;
    zvtest::write_file_bytes(scratch.file(L"42"), "{}");
    zvtest::write_file_bytes(scratch.file(L"other"), "{}");
    orvik::win::checked_file file = orvik::win::open_checked_file(scratch.file(L"42").c_str(),
                                                                  open_disposition::existing, 2);
    ASSERT_EQ(file.check(), path_check::passed) << orvik::utf16_to_utf8(orvik::win::rule_text(file.check()));
    // Asks anew at each call, about the same open handle and the same held folder, so each answer
    // reflects the links as they are at that moment.
    const auto confirm = [&file] { return orvik::win::confirm_file_in_folder(file.handle(), file.folder(), L"42"); };
    EXPECT_EQ(confirm(), path_check::passed);

    // The file now has two names, 42 and 43. Removing 43 brings it back to one, and the answer
    // returns to `passed`: the state is judged at each call, not remembered.
    zvtest::make_hard_link(scratch.file(L"43"), scratch.file(L"42"));
    EXPECT_EQ(confirm(), path_check::file_links) << "a second name";
    zvtest::remove_link(scratch.file(L"43"));
    EXPECT_EQ(confirm(), path_check::passed);

    // The name moved to another file: the handle now holds a file without it.
    zvtest::make_hard_link(scratch.file(L"43"), scratch.file(L"42"));
    // Name 43 keeps the checked file alive while 42 is given to the file called other. Removing
    // other and then 43 leaves one name on the second file and none on the checked one, so a
    // surplus name cannot be the ground for the answer.
    zvtest::remove_link(scratch.file(L"42"));
    zvtest::make_hard_link(scratch.file(L"42"), scratch.file(L"other"));
    zvtest::remove_link(scratch.file(L"other"));
    zvtest::remove_link(scratch.file(L"43"));
    EXPECT_EQ(confirm(), path_check::file_final_path) << "the name is another file's";
    // Now the folder has no entry 42 at all. The answer is the same as for a name that belongs to
    // another file.
    zvtest::remove_link(scratch.file(L"42"));
    EXPECT_EQ(confirm(), path_check::file_final_path) << "no name at all";
}

// The state a name swapped back and forth can be caught in: the checked file
// moved elsewhere and its name made a link to it. Wine lists such a link
// with its target's index, so only opening the name again shows it.
TEST(CheckedHandle, IsNotConfirmedWhenItsNameReachesItThroughALink) {
    const zvtest::scratch_folder scratch;
    // Both scratch folders lie under the same temporary folder; a hard link can be made just
    // within one file system, and the move below is done with one.
    const zvtest::scratch_folder elsewhere;
    zvtest::write_file_bytes(scratch.file(L"42"), "{}");
    orvik::win::checked_file file = orvik::win::open_checked_file(scratch.file(L"42").c_str(),
                                                                  open_disposition::existing, 2);
    ASSERT_EQ(file.check(), path_check::passed) << orvik::utf16_to_utf8(orvik::win::rule_text(file.check()));

    // Link, unlink, then symbolic link: afterwards the checked file has exactly one name, moved in
    // the other folder, and 42 leads to it. Its link count is 1, as for an untouched file, so
    // counting names does not reveal the change.
    zvtest::make_hard_link(elsewhere.file(L"moved"), scratch.file(L"42"));
    zvtest::remove_link(scratch.file(L"42"));
    zvtest::make_symbolic_link(scratch.file(L"42"), elsewhere.file(L"moved"));
    EXPECT_EQ(orvik::win::confirm_file_in_folder(file.handle(), file.folder(), L"42"), path_check::file_final_path);

    // The name is the file's own again: confirmed.
    zvtest::remove_link(scratch.file(L"42"));
    // The real name is put back before moved is removed, so the file has a name throughout and
    // ends with 42 alone.
    zvtest::make_hard_link(scratch.file(L"42"), elsewhere.file(L"moved"));
    zvtest::remove_link(elsewhere.file(L"moved"));
    EXPECT_EQ(orvik::win::confirm_file_in_folder(file.handle(), file.folder(), L"42"), path_check::passed);
}

// A level above the held folder swapped for a link once the file is open:
// the folder above renamed away from the Linux side (the held handles do not
// stop that) and a link to a folder with a file of the same name, other
// content, put in its place. The held folder is no longer where it was
// checked, so the file is not confirmed, and what the handle reads is still
// the file that was checked, never the link's. Put back, it is confirmed
// again.
TEST(CheckedHandle, IsNotConfirmedOnceALevelAboveItsFolderBecomesALink) {
    const zvtest::scratch_folder scratch;
    const zvtest::scratch_folder elsewhere;
    const std::wstring up = scratch.file(L"up");
    ASSERT_TRUE(::CreateDirectoryW(up.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((up + L"\\own").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.file(L"own").c_str(), nullptr));
    // Two trees with the same shape, own\42, and different contents. Once up is a link to the
    // other tree, the old path leads to the planted text, so the final read can tell which file
    // the handle is on.
    zvtest::write_file_bytes(up + L"\\own\\42", "{}");
    zvtest::write_file_bytes(elsewhere.file(L"own\\42"), "[\"planted\"]");
    orvik::win::checked_file file = orvik::win::open_checked_file((up + L"\\own\\42").c_str(),
                                                                  open_disposition::existing, 2);
    ASSERT_EQ(file.check(), path_check::passed) << orvik::utf16_to_utf8(orvik::win::rule_text(file.check()));
    const auto confirm = [&file] { return orvik::win::confirm_file_in_folder(file.handle(), file.folder(), L"42"); };
    ASSERT_EQ(confirm(), path_check::passed);

    zvtest::move_on_linux(up, scratch.file(L"up-moved"));
    zvtest::make_symbolic_link(up, elsewhere.path());
    EXPECT_EQ(confirm(), path_check::file_final_path);

    // The link has to go first, because the renamed folder needs its old name free.
    zvtest::remove_link(up);
    zvtest::move_on_linux(scratch.file(L"up-moved"), up);
    EXPECT_EQ(confirm(), path_check::passed);
    // Comes last because it gives the handle up; a `confirm` after it would have no handle to ask
    // about.
    EXPECT_EQ(read_through_handle(file), "{}");
}

TEST(CheckedHandle, SaysWhetherItMadeTheLogAndItsFolder) {
    const zvtest::scratch_folder scratch;
    const std::wstring log = scratch.file(L"logs\\x.log");
    {
        // The logs folder does not exist yet, so this open makes both it and the file. The inner
        // scope closes them again, so that the second open below meets them as existing and
        // unheld.
        const orvik::win::checked_file made = orvik::win::open_checked_file(log.c_str(),
                                                                            open_disposition::existing_or_new);
        ASSERT_EQ(made.check(), path_check::passed);
        EXPECT_TRUE(made.created());
        EXPECT_TRUE(made.folder().created());
        // The name is compared without regard to case, so X.LOG matches x.log, while y.log is a
        // different name in the right folder and is refused.
        EXPECT_EQ(orvik::win::check_file_in_folder(made.handle(), made.folder().path(), L"X.LOG"), path_check::passed);
        EXPECT_EQ(orvik::win::check_file_in_folder(made.handle(), made.folder().path(), L"y.log"),
                  path_check::file_final_path);
    }
    const orvik::win::checked_file found = orvik::win::open_checked_file(log.c_str(),
                                                                         open_disposition::existing_or_new);
    ASSERT_EQ(found.check(), path_check::passed);
    // The same call as before, but now both levels were found, not made, and both flags say so.
    EXPECT_FALSE(found.created());
    EXPECT_FALSE(found.folder().created());

    // Only the last level is made: a missing level above it stops the open.
    const orvik::win::held_folder deeper = orvik::win::hold_folder(scratch.file(L"a\\b").c_str(), 1, true);
    // Level a is missing, so b cannot be made in it. The Windows error is kept in the object, and
    // the check that follows shows that a was not created on the way.
    EXPECT_EQ(deeper.check(), path_check::not_created);
    EXPECT_EQ(deeper.error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(zvtest::file_exists(scratch.file(L"a")));
}

// One folder layout and the answer `hold_folder` must give for it. An empty `linked` means that no
// link is planted.
struct level_case {
    const char* name;
    const wchar_t* linked;  // the level made a link (to scratch\elsewhere)
    const wchar_t* folder;  // the folder held, below the scratch folder
    // Decides by which rule a linked level is refused. For up\logs with up as a link, 1 makes logs
    // the sole own level and the answer is `upper_reparse_point`; 2 counts up as well and the
    // answer is `folder_reparse_point`.
    std::size_t own_levels; // how many of its last levels are the module's own
    path_check expected;
};

void PrintTo(const level_case& c, std::ostream* os) { *os << c.name; }

class HeldLevels : public ::testing::TestWithParam<level_case> {};

// Under Wine every owner reads as this account, so every reparse point above
// the module's own folders is another account's; the owner decision itself
// is OwnerRule's, on built descriptors.
TEST_P(HeldLevels, JudgeEachLevelByItsRule) {
    const zvtest::scratch_folder scratch;
    // Both trees get a logs folder in each case, so up\logs exists behind the link too. A refusal
    // then comes from the link and not from a missing folder.
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"elsewhere").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"elsewhere\\logs").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"real").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"real\\logs").c_str(), nullptr));
    if (*GetParam().linked != L'\0')
        zvtest::make_symbolic_link(scratch.file(GetParam().linked), scratch.file(L"elsewhere"));
    const orvik::win::held_folder held = orvik::win::hold_folder(scratch.file(GetParam().folder).c_str(),
                                                                 GetParam().own_levels, false);
    EXPECT_EQ(held.check(), GetParam().expected) << orvik::utf16_to_utf8(orvik::win::rule_text(held.check()));
    // A folder that did not pass must not leave a usable handle behind.
    EXPECT_EQ(held.handle() != nullptr, GetParam().expected == path_check::passed);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, HeldLevels,
    ::testing::Values(level_case{"plain_levels", L"", L"real\\logs", 1, path_check::passed},
                      level_case{"relative_parts", L"", L"real\\..\\real\\.\\logs\\", 1, path_check::passed},
                      level_case{"link_above", L"up", L"up\\logs", 1, path_check::upper_reparse_point},
                      level_case{"link_at_own_level", L"up", L"up\\logs", 2, path_check::folder_reparse_point},
                      level_case{"link_is_the_folder", L"up", L"up", 1, path_check::folder_reparse_point},
                      level_case{"missing_level", L"", L"real\\none\\logs", 1, path_check::unavailable}),
    [](const ::testing::TestParamInfo<level_case>& test) { return zvtest::case_name(test.param.name); });

TEST(HeldLevels, ALevelThatCannotBeHeldEndsTheWalk) {
    // Another process holds a level above without sharing: it exists, but
    // cannot be opened with the access that holds it.
    const zvtest::scratch_folder scratch;
    const std::wstring up = scratch.file(L"up");
    ASSERT_TRUE(::CreateDirectoryW(up.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((up + L"\\logs").c_str(), nullptr));
    // Share mode 0 refuses further opens that need read, write or delete access. Sharing is judged
    // per handle, so this process can stand in for another one. `CreateFileW` opens a directory
    // just with the backup-semantics flag.
    const orvik::win::unique_hfile exclusive(
        ::CreateFileW(up.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(exclusive) << ::GetLastError();
    const orvik::win::checked_file file = orvik::win::open_checked_file((up + L"\\logs\\x.log").c_str(),
                                                                        open_disposition::existing_or_new);
    // The folder is there and is no link, yet it cannot be pinned, so the walk stops with an
    // answer of its own. It counts as a refusal, and x.log is not created in the existing logs
    // folder.
    EXPECT_EQ(file.check(), path_check::not_held);
    EXPECT_TRUE(orvik::win::refused(file.check()));
    EXPECT_EQ(orvik::utf16_to_utf8(orvik::win::rule_text(file.check())), "it cannot be opened by handle");
    EXPECT_FALSE(zvtest::file_exists(up + L"\\logs\\x.log"));
}

TEST(HeldLevels, AFolderMadeThroughALinkAboveIsNeverMade) {
    const zvtest::scratch_folder scratch;
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L"system32").c_str(), nullptr));
    // product leads to system32, which has no logs folder. The walk must notice the link before it
    // makes the missing last level, or logs would appear in the link's target; the last check
    // looks for exactly that.
    zvtest::make_symbolic_link(scratch.file(L"product"), scratch.file(L"system32"));
    const orvik::win::checked_file file = orvik::win::open_checked_file(scratch.file(L"product\\logs\\x.log").c_str(),
                                                                        open_disposition::existing_or_new);
    EXPECT_EQ(file.check(), path_check::upper_reparse_point);
    EXPECT_FALSE(zvtest::file_exists(scratch.file(L"system32\\logs")));
}

TEST(FinalPathRule, AFolderThatDiffersOnlyInCaseIsAnotherFolder) {
    // .results\r9 -> ..\.RESULTS\r9 on a case-sensitive file system.
    const zvtest::scratch_folder scratch;
    ASSERT_TRUE(::CreateDirectoryW(scratch.file(L".results").c_str(), nullptr));
    // Made from the Linux side because a Windows lookup ignores case and would find the existing
    // .results instead of making a second folder.
    zvtest::make_linux_file(scratch.path(), ".RESULTS/r9", "{}");
    zvtest::make_symbolic_link(scratch.file(L".results\\r9"), scratch.file(L".RESULTS\\r9"));
    const orvik::win::checked_file file = orvik::win::open_checked_file(scratch.file(L".results\\r9").c_str(),
                                                                        open_disposition::existing, 2);
    // With a comparison that ignores case, .RESULTS\r9 would look like .results\r9 and pass. A
    // different case in the asked path is accepted elsewhere, but here two distinct folders exist
    // and the file lies in the other one.
    EXPECT_EQ(file.check(), path_check::file_final_path);
    EXPECT_EQ(file.handle(), nullptr);
}

TEST(FinalPathRule, LongPathsFitWhateverSizeTheSystemAnswers) {
    // A 255-character name, as a scan identifier may be, in a path near 300.
    const zvtest::scratch_folder scratch;
    // 255 characters for the name alone, so together with the scratch folder's path the whole
    // exceeds MAX_PATH, which is 260.
    const std::wstring name(255, L'r');
    const std::wstring path = scratch.file(name);
    zvtest::write_file_bytes(path, "{}");
    orvik::win::checked_file file = orvik::win::open_checked_file(path.c_str(), open_disposition::existing);
    ASSERT_EQ(file.check(), path_check::passed) << orvik::utf16_to_utf8(orvik::win::rule_text(file.check()));
    const orvik::win::final_path final(file.handle());
    ASSERT_FALSE(final.empty());
    EXPECT_GT(final.size(), std::size_t{MAX_PATH});
    // Steps back 255 characters from the end to the first r and builds a string from there up to
    // the terminator, so the end of a long path is shown to be neither cut off nor followed by
    // stray characters.
    EXPECT_EQ(std::wstring(final.data() + final.size() - name.size()), name);
}

// What a held handle holds, tried from a second Windows process on the same
// Wine server (renames from the Linux side ignore Windows share modes).
enum class holder { nothing, report, log, own_folder, upper_folder };

// One operation tried from outside while something is held, with the Windows error expected from
// it.
struct share_case {
    const char* name;
    holder held;
    const wchar_t* operation; // share_probe's: rename, replace, delete, rmdir
    // The probe's exit code; 0 means that the operation went through.
    DWORD expected;
};

void PrintTo(const share_case& c, std::ostream* os) { *os << c.name; }

class HeldHandles : public ::testing::TestWithParam<share_case> {};

TEST_P(HeldHandles, KeepWhatWasCheckedInPlace) {
    // scratch\up\own\42, and scratch\other to move onto the file.
    const zvtest::scratch_folder scratch;
    const std::wstring up = scratch.file(L"up");
    const std::wstring own = up + L"\\own";
    const std::wstring file = own + L"\\42";
    ASSERT_TRUE(::CreateDirectoryW(up.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(own.c_str(), nullptr));
    const share_case& c = GetParam();
    // True when the operation is aimed at a folder: rmdir, a rename of the module's own folder, or
    // anything done to the upper one. In the remaining cases it is aimed at the file 42.
    const bool on_folder = std::wstring(c.operation) == L"rmdir" || c.held == holder::upper_folder ||
                           (c.held == holder::own_folder && std::wstring(c.operation) == L"rename");
    // Left out for folder operations so that own is empty. A folder with a file in it could not be
    // removed anyway, and rmdir would then say nothing about the held handle.
    if (!on_folder) zvtest::write_file_bytes(file, "{}");
    zvtest::write_file_bytes(scratch.file(L"other"), "[]");

    // Declared outside the switch so that whatever is held stays held while the child process
    // runs, until the end of the test.
    orvik::win::checked_file checked;
    orvik::win::held_folder folder;
    switch (c.held) {
    case holder::nothing: break;
    // Report and log differ in how they are opened: the first must exist, the second may be
    // created, though here the file is already there for both.
    case holder::report: checked = orvik::win::open_checked_file(file.c_str(), open_disposition::existing, 2); break;
    case holder::log: checked = orvik::win::open_checked_file(file.c_str(), open_disposition::existing_or_new); break;
    case holder::own_folder:
    // Both cases hold the folder own. The difference is the target: renaming up shows that the
    // levels above the held folder are held with it.
    case holder::upper_folder: folder = orvik::win::hold_folder(own.c_str(), 1, false); break;
    }
    if (c.held == holder::report || c.held == holder::log) {
        // If the open had not passed, nothing would be held, and the outcome of the operation
        // would say nothing about holding.
        ASSERT_EQ(checked.check(), path_check::passed);
    } else if (c.held != holder::nothing) {
        ASSERT_EQ(folder.check(), path_check::passed);
    }

    const std::wstring target = c.held == holder::upper_folder ? up : on_folder ? own : file;
    // Ends with an open quote, which each branch below closes. A rename gives: rename "<target>"
    // "<scratch>\moved"; a replace puts other first and the target second; delete and rmdir take
    // the target alone.
    std::wstring arguments = std::wstring(c.operation) + L" \"";
    if (std::wstring(c.operation) == L"replace")
        arguments += scratch.file(L"other") + L"\" \"" + target + L"\"";
    else if (std::wstring(c.operation) == L"rename")
        arguments += target + L"\" \"" + scratch.file(L"moved") + L"\"";
    else
        arguments += target + L"\"";
    // The probe is expected beside this test program, and its path is quoted because the folder
    // may contain blanks. `run_process` waits for it, so the handles are still held during the
    // operation.
    const zvtest::process_result result = zvtest::run_process(L"\"" + zvtest::program_folder() +
                                                              L"\\share_probe.exe\" " + arguments);
    EXPECT_EQ(result.exit_code, c.expected) << result.output;
}

// The two cases with nothing held show that rename and delete work by themselves, so the errors in
// the other rows come from the held handles. Moving another file onto a held one is answered with
// access denied, not with a sharing violation.
INSTANTIATE_TEST_SUITE_P(
    Operations, HeldHandles,
    ::testing::Values(share_case{"nothing_held_rename", holder::nothing, L"rename", 0},
                      share_case{"nothing_held_delete", holder::nothing, L"delete", 0},
                      share_case{"report_rename", holder::report, L"rename", ERROR_SHARING_VIOLATION},
                      share_case{"report_delete", holder::report, L"delete", ERROR_SHARING_VIOLATION},
                      share_case{"report_replaced", holder::report, L"replace", ERROR_ACCESS_DENIED},
                      share_case{"log_rename", holder::log, L"rename", ERROR_SHARING_VIOLATION},
                      share_case{"log_delete", holder::log, L"delete", ERROR_SHARING_VIOLATION},
                      share_case{"log_replaced", holder::log, L"replace", ERROR_ACCESS_DENIED},
                      share_case{"own_folder_renamed_away", holder::own_folder, L"rename", ERROR_SHARING_VIOLATION},
                      share_case{"own_folder_deleted", holder::own_folder, L"rmdir", ERROR_SHARING_VIOLATION},
                      share_case{"upper_folder_renamed_away", holder::upper_folder, L"rename",
                                 ERROR_SHARING_VIOLATION}),
    [](const ::testing::TestParamInfo<share_case>& test) { return zvtest::case_name(test.param.name); });

} // namespace
