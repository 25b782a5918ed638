// What a host program of the project needs from its platform: loading a
// library at run time, global memory as a host sees it, its own path and
// full paths of files, its command line as UTF-8, and raw standard input.
// The system layer is the leaf: it calls into no other layer of the tool;
// the record's and the check at install's platform halves are in their own
// folders (tools/record/, tools/install/).
#ifndef TORVANE_TOOLS_SYSTEM_HOST_H
#define TORVANE_TOOLS_SYSTEM_HOST_H

#include <cstddef>
#include <string>
#include <vector>

namespace torvane::system {

class SharedLibrary {
public:
  // Loads the library at path; on failure the library is empty and error
  // says why.
  SharedLibrary(const std::string &path, std::string &error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  // The address of an export, or null.
  void *Symbol(const char *name) const;
  // The address of the export with this ordinal, or null; always null where
  // libraries have no ordinals.
  void *Ordinal(unsigned ordinal) const;
  // The full path of the file that was loaded.
  std::string FileName() const;
  // Unloads the library now; it is empty afterwards.
  void Close();

private:
  void *handle_;
};

// Whether libraries have ordinals here.
#if defined(_WIN32)
constexpr bool kLibraryOrdinals = true;
#else
constexpr bool kLibraryOrdinals = false;
#endif

// Whether the library at path is loaded in this process.
bool IsLoaded(const std::string &path);

// Global memory as a host sees it. On Windows: GlobalAlloc, GlobalSize,
// GlobalFree and the process heap. Elsewhere: calloc and free, and, for the
// exact size of a block and whether it is still live (which malloc does not
// tell), the blocks this program follows (FollowGlobalBlocks), or the
// sanitizer's allocator where there is one; malloc's bytes in use.
void *AllocateGlobalBlock(std::size_t bytes);
// The size asked for when the block was allocated; 0 for a block that is
// released, or not known to be one.
std::size_t GlobalBlockSize(void *block);
bool IsLiveGlobalBlock(void *block);
void ReleaseGlobalBlock(void *block);
std::size_t GlobalBytesInUse();
// Whether a block of global memory is fixed: its handle is its address.
bool IsFixedGlobalBlock(void *block);

// While one lives, every block allocated in the process is followed until
// it is released, so that GlobalBlockSize and IsLiveGlobalBlock know it.
// Nothing to do where the platform knows its blocks.
class FollowGlobalBlocks {
public:
  FollowGlobalBlocks();
  ~FollowGlobalBlocks();
  FollowGlobalBlocks(const FollowGlobalBlocks &) = delete;
  FollowGlobalBlocks &operator=(const FollowGlobalBlocks &) = delete;
};

// The separator of folders in paths made here.
#if defined(_WIN32)
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

// This program's own file, and its folder.
std::string ProgramPath();
inline std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const std::size_t separator = path.rfind(kFolderSeparator);
  return separator == std::string::npos ? "." : path.substr(0, separator);
}
// The path of a file, absolute and, where links are followed, of the file
// itself, on Windows each name as the disk holds it; for one that is not
// there, its folder's so and its name as given.
std::string FullPath(const std::string &path);

// Where a program of the project finds the library: beside itself, as it is
// built and as Windows installs it; on Linux also in the installed tree's
// lib folder beside the program's bin folder.
std::string DefaultLibraryPath();

// The program's arguments after its name, as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char **argv);

// Standard streams carry bytes as they stand: no line-ending translation.
void UseBinaryStandardStreams();

// Reads what standard input has, up to size bytes, waiting only when it has
// nothing. Returns 0 at its end and a negative number on an error.
std::ptrdiff_t ReadStandardInput(char *buffer, std::size_t size);

} // namespace torvane::system

#endif
