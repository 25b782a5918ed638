// GoogleTest's Notification on a Win32 event. Its own is built on std::mutex,
// which the win32 thread model of MinGW-w64 does not have; everything else
// of GoogleTest already uses the Win32 API there. Included before every C++
// source of the Windows test programs, GoogleTest's own among them.
#ifndef TORVANE_TESTS_SUPPORT_GTEST_WIN32_NOTIFICATION_H
#define TORVANE_TESTS_SUPPORT_GTEST_WIN32_NOTIFICATION_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification &) = delete;
  Notification &operator=(const Notification &) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
  HANDLE event_;
};

} // namespace testing::internal

#endif
