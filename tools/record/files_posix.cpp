// The files layer on POSIX calls: reads, new files, moves, walks, identities.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tools/record/files.h"

namespace torvane::record {

namespace {

// Must be called before any other call that can change errno.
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
    // The member is cleared before the close, so the destructor does not close the same number
    // again, by when it may belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

private:
  int fd_;
};

// Reads what is left of a file, no more than limit bytes: a file that
// grows while it is read is cut off there.
bool ReadToEnd(int fd, std::size_t limit, std::string &bytes, std::string &error) {
  bytes.clear();
  char buffer[1 << 16];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    // A signal that interrupts the read is no failure; the read is simply tried again.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      error = Reason();
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Tested after the append, so on refusal bytes can hold up to one buffer more than limit. With
    // a limit of 100, a file of 100 bytes passes and one of 101 is refused.
    if (bytes.size() > limit) {
      error = LargerThan(limit);
      return false;
    }
  }
  return true;
}

} // namespace

bool FileExists(const std::string &path) {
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
  // No string can grow past this limit, so the read is in effect unbounded.
  return ReadToEnd(file.get(), std::numeric_limits<std::size_t>::max(), bytes, error);
}

Created WriteNewFile(const std::string &path, const std::string &bytes, std::string &error) {
  // O_EXCL with O_CREAT makes the test for the name and its creation one step, and refuses a
  // symbolic link even where its target is missing.
  Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST)
      return Created::kTaken;
    error = Reason();
    return Created::kFailed;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than it was given, so each turn goes on from done. Empty bytes
    // skip the loop.
    const ssize_t put = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0) {
      error = Reason();
      return Created::kFailed;
    }
    done += static_cast<std::size_t>(put);
  }
  // Disk errors may show only here, so kCreated waits for both calls. The sync comes first, as it
  // needs the open descriptor.
  if (fsync(file.get()) != 0 || !file.Close()) {
    error = Reason();
    return Created::kFailed;
  }
  return Created::kCreated;
}

bool MoveFileOver(const std::string &from, const std::string &to, std::string &error) {
  // A rename works only within one file system; across two it fails, and the reason is reported.
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = Reason();
  return false;
}

void RemoveFile(const std::string &path) { unlink(path.c_str()); }

namespace {

// Takes over an open directory and closes it. All names are read before any folder below is
// entered, so only one directory is open at a time, however deep the tree.
void Walk(const std::string &folder, DIR *directory, const std::string &suffix, FolderWalk &walk) {
  std::vector<std::string> names;
  while (const dirent *entry = readdir(directory))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(directory);
  // readdir gives no fixed order. Sorting by bytes makes the result repeatable, with a folder's
  // contents standing where its name sorts.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = folder + "/" + name;
    // The size test keeps the subtraction from wrapping on a short name. For "record.json" and
    // ".json", 11 - 5 compares from position 6. The suffix decides only about files and special
    // entries: links, folders and unreadable entries are handled whatever their names.
    const bool suffixed = name.size() >= suffix.size() &&
                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    struct stat status {};
    // lstat describes a link itself; stat would describe its target, and the link test below would
    // never hold.
    if (lstat(path.c_str(), &status) != 0) {
      walk.passedOver.emplace_back(path, "cannot be read: " + Reason());
    } else if (S_ISLNK(status.st_mode)) {
      walk.passedOver.emplace_back(path, "a link, not followed");
    } else if (S_ISDIR(status.st_mode)) {
      DIR *below = opendir(path.c_str());
      if (below == nullptr)
        walk.passedOver.emplace_back(path, "a folder that cannot be read: " + Reason());
      else
        Walk(path, below, suffix, walk);
    } else if (suffixed && S_ISREG(status.st_mode)) {
      walk.files.push_back(path);
    } else if (suffixed) {
      // A FIFO or device without the suffix matches no branch and goes unmentioned.
      walk.passedOver.emplace_back(path, "not a regular file");
    }
  }
}

} // namespace

bool ListFiles(const std::string &folder, const std::string &suffix, FolderWalk &walk,
               std::string &error) {
  DIR *directory = opendir(folder.c_str());
  if (directory == nullptr) {
    error = folder + ": " + Reason();
    return false;
  }
  Walk(folder, directory, suffix, walk);
  return true;
}

namespace {

std::string IdentityOf(const struct stat &status) {
  // An inode number is unique only within its device, so both are needed. The colon keeps device
  // 1, inode 23 apart from device 12, inode 3.
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

} // namespace

bool FileIdentity(const std::string &path, std::string &identity) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return false;
  identity = IdentityOf(status);
  return true;
}

bool EntryIdentity(const std::string &path, std::string &identity, std::string &error) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    error = Reason();
    return false;
  }
  identity = IdentityOf(status);
  return true;
}

bool ReadRegularFile(const std::string &path, std::size_t limit, bool followLink,
                     std::string &bytes, std::string &identity, std::string &error,
                     std::size_t startOfLarger) {
  // Not blocking: a FIFO opened to be read would wait for a writer.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                               (followLink ? 0 : O_NOFOLLOW)));
  if (file.get() < 0) {
    // With O_NOFOLLOW, open reports ELOOP when the last name in the path is a link; links in the
    // folders before it are still followed.
    error = errno == ELOOP && !followLink ? "a link, not followed" : Reason();
    return false;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // name is moved to another in between.
  if (fstat(file.get(), &status) != 0) {
    error = Reason();
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // Set before the size test, so a file refused as too large still has its identity.
  identity = IdentityOf(status);
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    bytes.clear();
    std::string ignored;
    // ReadToEnd stops only once it is past its limit, so the excess is cut here: with
    // startOfLarger 10, a first read of 65536 bytes is trimmed to 10. After a read error there may
    // be fewer, and min keeps those.
    if (startOfLarger > 0 && !ReadToEnd(file.get(), startOfLarger, bytes, ignored))
      bytes.resize(std::min(bytes.size(), startOfLarger));
    error = LargerThan(limit);
    return false;
  }
  // The limit is applied again because the file may have grown since fstat.
  return ReadToEnd(file.get(), limit, bytes, error);
}

const char kFolderSeparators[] = "/";

// Searching from 1 steps over a leading slash: "/a/b" gives 2, so "/a" is the first folder tried,
// and "a/b" gives 1.
std::size_t FirstFolderEnd(const std::string &path) { return path.find('/', 1); }

bool MakeFolder(const std::string &folder, std::string &error) {
  // EEXIST counts as made, since another program may have made the folder just before. It is also
  // given where a plain file has the name; MakeFolders checks the whole path at its end.
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
    return true;
  error = folder + ": " + Reason();
  return false;
}

bool SyncFolderOf(const std::string &path, std::string &error) {
  const std::size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives the root, and a bare "b" the current folder.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  Descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened to be read leaves its entries to the
  // system; one that can must take them to the disk.
  if (directory.get() < 0)
    return true;
  if (fsync(directory.get()) != 0 || !directory.Close()) {
    error = folder + ": " + Reason();
    return false;
  }
  return true;
}

} // namespace torvane::record
