#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <climits>
#include <cstdio>

#include "tools/system/host.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::system {

// By full path: a program that searches the system folder alone for
// libraries (the host tool) still loads the one it is given.
SharedLibrary::SharedLibrary(const std::string &path, std::string &error)
    : handle_(LoadLibraryW(Widen(FullPath(path)).c_str())) {
  if (handle_ == nullptr)
    error = WindowsErrorText(GetLastError());
}

SharedLibrary::~SharedLibrary() { Close(); }

void SharedLibrary::Close() {
  if (handle_ != nullptr)
    FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

namespace {

// The file of a loaded module; this program's for null.
std::string ModulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  return Narrow(path.c_str());
}

} // namespace

std::string SharedLibrary::FileName() const {
  return handle_ != nullptr ? ModulePath(static_cast<HMODULE>(handle_)) : std::string();
}

void *SharedLibrary::Symbol(const char *name) const {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void *SharedLibrary::Ordinal(unsigned ordinal) const {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

bool IsLoaded(const std::string &path) { return GetModuleHandleW(Widen(path).c_str()) != nullptr; }

void *AllocateGlobalBlock(std::size_t bytes) {
  return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
}

// GlobalSize checks the handle: 0 for a block that was released.
std::size_t GlobalBlockSize(void *block) { return GlobalSize(block); }

bool IsLiveGlobalBlock(void *block) { return GlobalSize(block) != 0; }

FollowGlobalBlocks::FollowGlobalBlocks() {}
FollowGlobalBlocks::~FollowGlobalBlocks() {}

void ReleaseGlobalBlock(void *block) { GlobalFree(block); }

// Global memory lives in the process heap: the bytes of its busy blocks.
std::size_t GlobalBytesInUse() {
  const HANDLE heap = GetProcessHeap();
  std::size_t bytes = 0;
  if (!HeapLock(heap))
    return 0;
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry))
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
      bytes += entry.cbData;
  HeapUnlock(heap);
  return bytes;
}

bool IsFixedGlobalBlock(void *block) { return GlobalHandle(block) == block; }

std::string ProgramPath() { return ModulePath(nullptr); }

std::string FullPath(const std::string &path) {
  std::wstring full(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(Widen(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size())
    return path;
  full.resize(length);
  // Each name as the disk holds it, for a file that is there: its letters'
  // case and its long name.
  std::wstring canonical(32768, L'\0');
  const DWORD named =
      GetLongPathNameW(full.c_str(), canonical.data(), static_cast<DWORD>(canonical.size()));
  return Narrow(named != 0 && named < canonical.size() ? canonical.c_str() : full.c_str());
}

std::string DefaultLibraryPath() { return ProgramFolder() + "\\Torvane.dll"; }

std::vector<std::string> ProgramArguments(int, char **) {
  // The narrow argv is in the ANSI code page; the wide command line has
  // every character.
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i)
    arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::ptrdiff_t ReadStandardInput(char *buffer, std::size_t size) {
  return _read(_fileno(stdin), buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

} // namespace torvane::system
