// Files for the tests: scratch folders, file contents, this program's folder
// and its captured standard output.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace zvtest {

// Folder of this test program.
std::wstring program_folder();

// The root of the tests' scratch folders, C:\zvzph-tests on the system
// drive: under the prefix's C:\, never in the user's folders or on Z:\, which
// under Wine are Unix links and so read as reparse points to the module's
// folder checks.
std::wstring scratch_root();

// A fresh, empty scratch folder below scratch_root(), of this process alone,
// deleted with its content at the end of the object's life.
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

// Redirects the C runtime's standard output into a file (text mode, like a
// redirected stdout) until `finish`, which answers what was written.
class stdout_capture final {
public:
    explicit stdout_capture(std::wstring file) : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = _dup(1);
        const int descriptor = _wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (saved_ < 0 || descriptor < 0 || _dup2(descriptor, 1) != 0)
            throw std::runtime_error("cannot capture stdout");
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
