// Helpers for the test programs: a private HKEY_LOCAL_MACHINE, child
// processes with captured output, scratch folders and file contents.
#pragma once

#include "common/text_utils.h"
#include "orvik/istring.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// Redirects HKEY_LOCAL_MACHINE of this process to a fresh scratch key under
// HKCU for the life of the object, and deletes the key afterwards.
class scoped_hklm_override final {
public:
    scoped_hklm_override();
    ~scoped_hklm_override();
    scoped_hklm_override(const scoped_hklm_override&) = delete;
    scoped_hklm_override& operator=(const scoped_hklm_override&) = delete;

    // Path of the scratch key below HKEY_CURRENT_USER.
    const std::wstring& scratch_path() const noexcept { return path_; }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// Registry writes (under whatever HKLM currently is); each returns the status.
LONG set_reg_dword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD value);
LONG set_reg_string(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value,
                    DWORD type = REG_SZ);
LONG set_reg_binary(HKEY root, const std::wstring& subkey, const std::wstring& name, const void* data,
                    DWORD size, DWORD type);
// Consent given: eula 1, product_reports 1, and the tips preference as asked.
void give_consent(bool personalized_security_tips = true);

// Sets (or, for nullopt, removes) an environment variable of this process
// and restores what it was, set or not, at the end of the scope.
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

// The operation at `slot` of a virtual table, as a peer module built by
// another compiler calls it: through the table, by number, with the object as
// its first argument.
template <typename Function, typename Object>
Function slot_of(Object* object, std::size_t slot) {
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Function>(table[slot]);
}

// istring's assign (slot 3), called as a peer calls it.
inline void assign_by_slot(orvik::istring* text, const wchar_t* value) {
    slot_of<void (*)(void*, const wchar_t*)>(text, orvik::istring::slot_assign)(text, value);
}

// A parameterised case's name for test listings, made from a descriptive text:
// its words (runs of letters and digits) joined with a capital each, so that
// "no_prefs key" gives "NoPrefsKey".
std::string case_name(const std::string& text);

struct process_result {
    DWORD exit_code = 0;
    std::string output;  // standard output and standard error, as bytes
};

// Runs `command_line` (the program path first, quoted as needed) and waits
// for it. The child inherits this process's environment with the
// `environment` entries NAME=VALUE set; this process's own is as before when
// the call returns.
process_result run_process(const std::wstring& command_line,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                           const std::wstring& working_directory = {});

// Folder of this test program.
std::wstring program_folder();

// A fresh, empty scratch folder under the system's temporary folder, deleted
// with its content at the end of the object's life.
class scratch_folder final {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::wstring& path() const noexcept { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void delete_tree(const std::wstring& path);
bool file_exists(const std::wstring& path);
std::string read_file_bytes(const std::wstring& path);
void write_file_bytes(const std::wstring& path, const std::string& bytes);
// The export directory of a PE32+ image file as the file stores it; throws
// std::runtime_error when the file is no such image.
struct pe_export_table {
    bool present = false;  // the image has an export directory
    DWORD function_count = 0;
    DWORD name_count = 0;
    std::vector<std::string> names;  // as stored (sorted)
};
pe_export_table read_pe_exports(const std::wstring& path);
// The functions a PE32+ image file imports, each as "<dll>!<name>" (or
// "<dll>!#<ordinal>"), with the DLL's name as the import table spells it;
// throws std::runtime_error when the file is no such image.
std::set<std::string> read_pe_imports(const std::wstring& path);

// Splits bytes into lines at "\n", dropping a "\r" before it.
std::vector<std::string> split_lines(const std::string& text);

// Redirects the C runtime's standard output into a file (text mode, like a
// redirected stdout) until `finish`, which answers what was written.
class stdout_capture final {
public:
    explicit stdout_capture(std::wstring file) : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = _dup(1);
        const int descriptor = _wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (saved_ < 0 || descriptor < 0 || _dup2(descriptor, 1) != 0) throw std::runtime_error("cannot capture stdout");
        _close(descriptor);
    }
    ~stdout_capture() { restore(); }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    std::string finish() {
        restore();
        return zvtest::read_file_bytes(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
    }

    std::wstring file_;
    int saved_ = -1;
};

} // namespace zvtest
