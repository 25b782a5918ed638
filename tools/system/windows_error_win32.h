// A Windows error as a reader can act on it: the system's words, then the
// number, as "The specified module could not be found. (Windows error 126)".
#ifndef TORVANE_TOOLS_SYSTEM_WINDOWS_ERROR_WIN32_H
#define TORVANE_TOOLS_SYSTEM_WINDOWS_ERROR_WIN32_H

#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/system/utf16_win32.h"

namespace torvane::system {

// The system's words for code, without the line break it ends them with;
// empty where it has none. HRESULTs (0x8...) have words too.
inline std::string WindowsErrorWords(DWORD code) {
  wchar_t *message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
  std::string words = message != nullptr ? Narrow(message) : "";
  LocalFree(message);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  return words;
}

inline std::string WindowsErrorText(DWORD code) {
  const std::string words = WindowsErrorWords(code);
  char number[40];
  if (code >= 0x80000000u)
    std::snprintf(number, sizeof number, "(Windows error 0x%08lX)",
                  static_cast<unsigned long>(code));
  else
    std::snprintf(number, sizeof number, "(Windows error %lu)", static_cast<unsigned long>(code));
  return words.empty() ? number : words + " " + number;
}

} // namespace torvane::system

#endif
