/*
 * Loads and inspects the shared library through the dynamic loader, and measures its blocks
 * through glibc's malloc, which is where calloc's blocks come from.
 */
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <climits>

#include "platform/host.h"

namespace torvane::platform {

// RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here, with a
// text in error, and not at a later call.
SharedLibrary::SharedLibrary(const std::string &path, std::string &error)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr)
    error = dlerror();
}

SharedLibrary::~SharedLibrary() { Close(); }

void SharedLibrary::Close() {
  if (handle_ != nullptr)
    dlclose(handle_);
  // Lets Close run again, as it does from the destructor after an explicit call, without a second
  // dlclose.
  handle_ = nullptr;
}

void *SharedLibrary::Symbol(const char *name) const { return dlsym(handle_, name); }

void *SharedLibrary::Ordinal(unsigned) const { return nullptr; }

bool IsLoaded(const std::string &path) {
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which the dlclose below gives
  // back.
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr)
    dlclose(handle);
  return handle != nullptr;
}

// The usable size can be larger than the size asked for.
std::size_t GlobalBlockSize(void *block) { return malloc_usable_size(block); }

void ReleaseGlobalBlock(void *block) { std::free(block); }

std::size_t GlobalBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately, typically large ones, are counted only in hblkhd.
  return info.uordblks + info.hblkhd;
}

bool IsFixedGlobalBlock(void *) { return true; }

std::string DefaultLibraryPath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the text is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
  const std::size_t slash = folder.rfind('/');
  // "/opt/bin/check" gives "/opt/bin"; a failed readlink leaves no slash and gives the current
  // folder.
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  // The name a host loads at run time: the library's soname.
  const std::string beside = folder + "/libTorvane.so.1";
  const std::string installed = folder + "/../lib/libTorvane.so.1";
  // The installed path is chosen only if it exists and the one beside the program does not; with
  // neither present the answer is beside.
  return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                   : beside;
}

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryStandardStreams() {}

std::ptrdiff_t ReadStandardInput(char *buffer, std::size_t size) {
  ssize_t got;
  // A read interrupted by a signal is repeated; 0 means end of input and a negative result an
  // error.
  do
    got = read(STDIN_FILENO, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

} // namespace torvane::platform
