// The UTF-8 of the project's strings as the UTF-16 of Windows' wide calls,
// and back.
#ifndef TORVANE_TOOLS_SYSTEM_UTF16_WIN32_H
#define TORVANE_TOOLS_SYSTEM_UTF16_WIN32_H

#include <windows.h>

#include <string>

namespace torvane::system {

// The length is passed explicitly, so no terminator is counted and zeros inside are kept. An empty
// string gives length 0 and an empty result.
inline std::wstring Widen(const std::string &utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// With -1 the length counts the terminator, removed at the end: "é" gives 3, then 2 bytes. Length
// 1 is an empty string, 0 a failure; both return empty.
inline std::string Narrow(const wchar_t *wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1)
    return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

} // namespace torvane::system

#endif
