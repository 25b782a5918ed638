/*
 * Works on files and folders through POSIX calls, with errno's words as the error where a call
 * reports one. Reading and writing hold their descriptor in a guard that closes it on every
 * return, and both go on after a signal interrupts them. Making a moved file last takes an order:
 * WriteWholeFile syncs its bytes, MoveFileOver renames it, and SyncFolderOf then syncs the folder
 * that holds the new name.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/record/files.h"

namespace torvane::record {

namespace {

// Call it straight after the failed call, as any later one may change errno.
std::string Reason() { return std::strerror(errno); }

// A descriptor closed on every path out of the call that opened it.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  // Closes it now, for the error that a close may report.
  bool Close() {
    // fd_ is cleared first, so that the destructor cannot close the number again once another open
    // has been given it.
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

private:
  int fd_;
};

} // namespace

bool FileExists(const std::string &path) {
  // stat follows links, so a link whose target is gone counts as not there.
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = Reason();
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  ssize_t got;
  while ((got = read(file.get(), buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      error = Reason();
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error) {
  Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    error = Reason();
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if it takes 60 of 100, the next turn offers the 40
    // from offset 60.
    const ssize_t put = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0) {
      error = Reason();
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // fsync needs the descriptor still open, so it comes first; the close is checked as well, since
  // some file systems report a failed write only there.
  if (fsync(file.get()) != 0 || !file.Close()) {
    error = Reason();
    return false;
  }
  return true;
}

bool MoveFileOver(const std::string &from, const std::string &to, std::string &error) {
  // rename replaces the target in one step, but only within one file system; across two it fails.
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = Reason();
  return false;
}

void RemoveFile(const std::string &path) { unlink(path.c_str()); }

bool ListFiles(const std::string &folder, const std::string &suffix,
               std::vector<std::string> &files, std::string &error) {
  DIR *directory = opendir(folder.c_str());
  if (directory == nullptr) {
    error = folder + ": " + Reason();
    return false;
  }
  // The names are gathered and the folder closed before going below it, so a deep tree does not
  // hold one open folder a level. Sorting gives a fixed order, which readdir does not.
  std::vector<std::string> names;
  while (const dirent *entry = readdir(directory))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(directory);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = folder + "/" + name;
    if (IsFolder(path)) {
      // The size is compared first, as the subtraction would wrap for a name shorter than the
      // suffix.
      if (!ListFiles(path, suffix, files, error))
        return false;
    } else if (name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(path);
    }
  }
  return true;
}

const char kFolderSeparators[] = "/";

// The search starts past a leading slash, so "/a/b" gives 2 and the first folder made is "/a", not
// the empty text before the root.
std::size_t FirstFolderEnd(const std::string &path) { return path.find('/', 1); }

bool MakeFolder(const std::string &folder, std::string &error) {
  // Another program may make the folder between MakeFolders' check and this call, so EEXIST
  // passes; a plain file of that name passes too, and MakeFolders' last IsFolder catches it.
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
    return true;
  error = folder + ": " + Reason();
  return false;
}

void SyncFolderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  // "a" lies in ".", "/a" in "/", and "/r/a" in "/r".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const Descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0)
    fsync(directory.get());
}

} // namespace torvane::record
