// The redirection of HKEY_LOCAL_MACHINE to a key below HKEY_CURRENT_USER.
#include "scoped_hklm_override.h"

#include <atomic>
#include <system_error>

namespace zvstandin {

namespace {

// A key path that no other live process or object of this one uses.
std::wstring scratch_path() {
    // The process id separates live processes, the tick count separates this run from an earlier
    // process with the same id, and the atomic counter separates objects made within the same
    // tick, even on different threads.
    static std::atomic<unsigned> counter{0};
    return L"Software\\zvzph-scratch\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

} // namespace

scoped_hklm_override::scoped_hklm_override() : path_(scratch_path()), scratch_(true) { redirect(); }

// scratch_ stays false, so neither a failed redirect nor the destructor deletes this key.
scoped_hklm_override::scoped_hklm_override(std::wstring path) : path_(std::move(path)) { redirect(); }

void scoped_hklm_override::redirect() {
    HKEY raw = nullptr;
    LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                                    nullptr);
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), "cannot create the stand-in key");
    key_.reset(raw);
    status = ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_.get());
    if (status != ERROR_SUCCESS) {
        // An exception leaving the constructor means the destructor will not run, so the handle
        // and the scratch key are cleaned up here.
        key_.reset();
        if (scratch_) ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        throw std::system_error(static_cast<int>(status), std::system_category(), "cannot redirect HKEY_LOCAL_MACHINE");
    }
}

scoped_hklm_override::~scoped_hklm_override() {
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    // The redirection has ended by now, so HKEY_LOCAL_MACHINE no longer leads to the key being
    // closed and deleted.
    key_.reset();
    if (scratch_) ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

} // namespace zvstandin
