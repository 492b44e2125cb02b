// GoogleTest's hook for a platform's own pieces, taken in place of its
// empty default by the MinGW builds (cmake/PrelivoTesting.cmake).
//
// MinGW's win32 thread flavour, which the Windows builds use so that they
// run on Windows XP, has no std::mutex or std::condition_variable. Of
// GoogleTest's thread support only its Notification is made of them (the
// rest is Windows' own critical sections and threads), so a Notification
// on a Windows event stands in for it.
#ifndef PRELIVO_GTEST_CUSTOM_PORT_H
#define PRELIVO_GTEST_CUSTOM_PORT_H

#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace testing::internal
#endif

#endif
