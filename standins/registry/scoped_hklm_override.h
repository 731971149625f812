// HKEY_LOCAL_MACHINE of this process redirected to a key below
// HKEY_CURRENT_USER: how the tests, the benchmarks and the stand-in host run
// the module against a machine key of their own, without touching the real one.
#pragma once

#include "orvik/win/win_resource.h"

#include <windows.h>

#include <string>

namespace zvstandin {

// Redirects HKEY_LOCAL_MACHINE of this process (RegOverridePredefKey) for the
// life of the object, and ends the redirection afterwards. Throws
// std::system_error with the failing call's status when it cannot redirect;
// nothing is then redirected and no scratch key is left behind.
class scoped_hklm_override final {
public:
    // A fresh scratch key below HKEY_CURRENT_USER, deleted with its content at
    // the end.
    scoped_hklm_override();
    // HKEY_CURRENT_USER\<path>, created when missing and kept at the end (its
    // owner, another process, reads or deletes it).
    explicit scoped_hklm_override(std::wstring path);
    ~scoped_hklm_override();
    scoped_hklm_override(const scoped_hklm_override&) = delete;
    scoped_hklm_override& operator=(const scoped_hklm_override&) = delete;

    // Path of the stand-in key below HKEY_CURRENT_USER.
    const std::wstring& path() const noexcept { return path_; }
    // The stand-in key: what is written below it is what this process reads
    // below HKEY_LOCAL_MACHINE.
    HKEY key() const noexcept { return key_.get(); }

private:
    void redirect();

    std::wstring path_;
    bool scratch_ = false;
    orvik::win::unique_hkey key_;
};

} // namespace zvstandin
