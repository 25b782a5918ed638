// The files layer on Windows' wide calls, paths past MAX_PATH included.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "tools/record/files.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::record {

namespace {

using system::Widen;
using system::WindowsErrorText;

// A file opened for the whole of one call. Read, others may read, write
// and delete it meanwhile, so that a file a host or a viewer holds open is
// still read.
class File {
public:
  File(const std::string &path, DWORD access, DWORD sharing, DWORD disposition)
      : handle_(CreateFileW(WidePath(path).c_str(), access, sharing, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~File() {
    // A failed CreateFileW gives INVALID_HANDLE_VALUE, not null, so that is the value that marks
    // nothing to close.
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  HANDLE get() const { return handle_; }
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    // Marks the handle as gone, whether or not the close succeeded, so the destructor does not
    // close it twice.
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

private:
  HANDLE handle_;
};

// Whether two ASCII names are the same, case aside, as Windows names are.
bool SameNameIgnoringCase(const std::string &a, const std::string &b) {
  // The sizes are compared first, as std::equal reads as many characters of b as a has. The casts
  // matter because tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads what is left of a file, no more than limit bytes: a file that
// grows while it is read is cut off there.
bool ReadToEnd(HANDLE file, std::size_t limit, std::string &bytes, std::string &error) {
  bytes.clear();
  char buffer[1 << 16];
  DWORD got = 0;
  BOOL read;
  // At the end of a file ReadFile succeeds with got at 0, while an error makes it return false.
  // The loop ends on both, and the test after it tells them apart.
  while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
    bytes.append(buffer, got);
    // Tested after the append, so on refusal bytes can exceed limit by up to one buffer.
    if (bytes.size() > limit) {
      error = LargerThan(limit);
      return false;
    }
  }
  if (!read)
    error = WindowsErrorText(GetLastError());
  return read != 0;
}

} // namespace

std::wstring WidePath(const std::string &path) {
  // Where CreateDirectoryW, the shortest, meets MAX_PATH.
  constexpr std::size_t kShortest = MAX_PATH - 12;
  const std::wstring wide = Widen(path);
  // Only a path from a drive's root is full: "C:\a" is, while "C:a" depends on the drive's current
  // folder and is left alone.
  const bool drive = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
  const bool share = wide.compare(0, 2, L"\\\\") == 0 && wide.compare(0, 4, L"\\\\?\\") != 0;
  // The Win32 form also cuts a blank or a dot off the end of a name; only
  // it reads the names . and .. .
  bool cut = false, dots = false;
  // Looks at each name between backslashes. When no backslash is left, end is the size, so first
  // becomes size + 1 and the loop stops after the last name.
  for (std::size_t first = 0, end; first <= wide.size(); first = end + 1) {
    end = std::min(wide.find(L'\\', first), wide.size());
    const std::wstring_view name(wide.data() + first, end - first);
    const bool dot = name == L"." || name == L"..";
    dots = dots || dot;
    // The test for empty guards back(), since the start of a share or a closing backslash gives an
    // empty name.
    cut = cut || (!dot && !name.empty() && (name.back() == L' ' || name.back() == L'.'));
  }
  if ((wide.size() < kShortest && (!cut || dots)) || (!drive && !share))
    return wide;
  // For a share one of the two leading backslashes is dropped: "\\server\share" becomes
  // "\\?\UNC\server\share".
  return drive ? L"\\\\?\\" + wide : L"\\\\?\\UNC" + wide.substr(1);
}

bool FileExists(const std::string &path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, the folder bit among them, so without the first
  // test a missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
  File file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            OPEN_EXISTING);
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return false;
  }
  return ReadToEnd(file.get(), std::numeric_limits<std::size_t>::max(), bytes, error);
}

Created WriteNewFile(const std::string &path, const std::string &bytes, std::string &error) {
  // CREATE_NEW fails where the name exists, which makes test and creation one step. Others may
  // read the file while it is written, but not write or delete it.
  File file(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  if (file.get() == INVALID_HANDLE_VALUE) {
    // Read at once, before another call can change it.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
      return Created::kTaken;
    error = WindowsErrorText(code);
    return Created::kFailed;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    // WriteFile counts in a DWORD, so the bytes go in pieces of at most 1 MiB, and done moves on
    // by what was really written.
    const DWORD chunk =
        static_cast<DWORD>(bytes.size() - done < (1u << 20) ? bytes.size() - done : (1u << 20));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &put, nullptr)) {
      error = WindowsErrorText(GetLastError());
      return Created::kFailed;
    }
    done += put;
  }
  // Cached data reaches the disk only with the flush, which needs the handle still open; hence the
  // close comes second.
  if (!FlushFileBuffers(file.get()) || !file.Close()) {
    error = WindowsErrorText(GetLastError());
    return Created::kFailed;
  }
  return Created::kCreated;
}

bool MoveFileOver(const std::string &from, const std::string &to, std::string &error) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails; it does not turn into a copy,
  // which would not be one step.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = WindowsErrorText(GetLastError());
  return false;
}

void RemoveFile(const std::string &path) { DeleteFileW(WidePath(path).c_str()); }

namespace {

// On entry found already holds the folder's first entry, from FindFirstFileW, so the loop uses it
// before asking for the next. Walk closes search.
void Walk(const std::string &folder, HANDLE search, WIN32_FIND_DATAW &found,
          const std::string &suffix, FolderWalk &walk) {
  std::vector<std::pair<std::string, DWORD>> names;
  do {
    const std::string name = system::Narrow(found.cFileName);
    if (name != "." && name != "..")
      names.emplace_back(name, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  // Closed before any folder below is entered, so one search is open at a time. The names are
  // copied out by now, so the calls below can reuse found.
  FindClose(search);
  std::sort(names.begin(), names.end());
  for (const auto &[name, attributes] : names) {
    const std::string path = folder + "\\" + name;
    // Must come before the folder test: a junction has both attributes and would otherwise be
    // walked, perhaps in a circle.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      walk.passedOver.emplace_back(path, "a link, not followed");
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const HANDLE below = FindFirstFileW(WidePath(path + "\\*").c_str(), &found);
      if (below == INVALID_HANDLE_VALUE)
        walk.passedOver.emplace_back(path, "a folder that cannot be read: " +
                                               WindowsErrorText(GetLastError()));
      else
        Walk(path, below, found, suffix, walk);
    } else if (name.size() >= suffix.size() &&
               SameNameIgnoringCase(name.substr(name.size() - suffix.size()), suffix)) {
      // Case is ignored, so "A.JSON" is found for ".json".
      walk.files.push_back(path);
    }
  }
}

} // namespace

bool ListFiles(const std::string &folder, const std::string &suffix, FolderWalk &walk,
               std::string &error) {
  WIN32_FIND_DATAW found;
  // FindFirstFileW takes a pattern, and the star asks for every entry of the folder.
  const HANDLE search = FindFirstFileW(WidePath(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = folder + ": " + WindowsErrorText(GetLastError());
    return false;
  }
  Walk(folder, search, found, suffix, walk);
  return true;
}

namespace {

std::string IdentityOf(const BY_HANDLE_FILE_INFORMATION &information) {
  // A file index is unique only within its volume, so the serial number goes first; the index
  // comes in two halves, kept apart by colons.
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         std::to_string(information.nFileIndexHigh) + ":" +
         std::to_string(information.nFileIndexLow);
}

// The identity of what path names, opened for nothing but that, a folder
// too; with FILE_FLAG_OPEN_REPARSE_POINT in flags, a link's own.
bool IdentityOpened(const std::string &path, DWORD flags, std::string &identity,
                    std::string &error) {
  // Asking for no access is enough to query a file, and FILE_FLAG_BACKUP_SEMANTICS is what lets
  // CreateFileW open a folder.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool described = GetFileInformationByHandle(handle, &information) != 0;
  // The error is fetched before CloseHandle, which could replace it.
  if (described)
    identity = IdentityOf(information);
  else
    error = WindowsErrorText(GetLastError());
  CloseHandle(handle);
  return described;
}

} // namespace

bool FileIdentity(const std::string &path, std::string &identity) {
  std::string ignored;
  // With no extra flag a link is followed, so the identity is that of its target.
  return IdentityOpened(path, 0, identity, ignored);
}

bool EntryIdentity(const std::string &path, std::string &identity, std::string &error) {
  return IdentityOpened(path, FILE_FLAG_OPEN_REPARSE_POINT, identity, error);
}

bool ReadRegularFile(const std::string &path, std::size_t limit, bool followLink,
                     std::string &bytes, std::string &identity, std::string &error,
                     std::size_t startOfLarger) {
  // Where links are not to be followed, the flag opens the link itself, which the attribute test
  // below then recognises and refuses.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  followLink ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool described = GetFileInformationByHandle(handle, &information) != 0;
  // Saved before GetFileType can change it; it has a meaning only where described is false.
  const DWORD code = GetLastError();
  const DWORD type = GetFileType(handle);
  // Each refusal after the open goes through here, so that the handle is closed. The caller's text
  // is built before the close and so keeps the right error.
  const auto refused = [&](const std::string &why) {
    CloseHandle(handle);
    error = why;
    return false;
  };
  // Comes before the test of described, so that a pipe or a console is named for what it is, even
  // if its information could not be had.
  if (type != FILE_TYPE_DISK)
    return refused("not a regular file");
  if (!described)
    return refused(WindowsErrorText(code));
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return refused("a link, not followed");
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refused("not a regular file");
  // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB. The cast comes first because
  // a 32-bit value cannot be shifted by 32.
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  identity = IdentityOf(information);
  if (size > limit) {
    bytes.clear();
    std::string ignored;
    // ReadToEnd returns false once it has read past startOfLarger, and the excess is cut off here.
    // Its own message is dropped for the one that names limit.
    if (startOfLarger > 0 && !ReadToEnd(handle, startOfLarger, bytes, ignored))
      bytes.resize(std::min(bytes.size(), startOfLarger));
    return refused(LargerThan(limit));
  }
  // The file may have grown since its size was taken, so the limit holds for the read too.
  const bool whole = ReadToEnd(handle, limit, bytes, error);
  CloseHandle(handle);
  return whole;
}

// Windows takes either slash between folders.
const char kFolderSeparators[] = "\\/";

// Past the drive, or past \\server\share.
std::size_t FirstFolderEnd(const std::string &path) {
  // "C:\a\b" gives 2, just after the drive. For "\\server\share\x" the search starts past the two
  // backslashes, finds 8 after the server, then 14 after the share; neither a server nor a share
  // can be made as a folder.
  const bool share = path.compare(0, 2, "\\\\") == 0;
  std::size_t end = path.find_first_of(kFolderSeparators, share ? 2 : 0);
  if (share && end != std::string::npos)
    end = path.find_first_of(kFolderSeparators, end + 1);
  return end;
}

bool MakeFolder(const std::string &folder, std::string &error) {
  if (CreateDirectoryW(Widen(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  error = folder + ": " + WindowsErrorText(GetLastError());
  return false;
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
bool SyncFolderOf(const std::string &, std::string &) { return true; }

} // namespace torvane::record
