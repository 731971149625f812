// GoogleTest's Notification on a Windows event. The toolchain's win32 threads
// runtime has no std::mutex or std::condition_variable, which GoogleTest's
// own Notification is built on; GTEST_HAS_NOTIFICATION_ tells GoogleTest that
// this one stands in its place. Every other lock of GoogleTest on Windows is
// a critical section already. This header is force-included before any
// GoogleTest header (see tests/CMakeLists.txt).
#pragma once

#include <windows.h>

#include <cstdlib>

namespace testing::internal {

// Lets a controller thread hold threads it created until it notifies them.
class Notification final {
public:
    Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (event_ == nullptr) std::abort();
    }
    ~Notification() { ::CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { ::SetEvent(event_); }
    void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

} // namespace testing::internal
