// The files layer when the system fails it: stand-ins for write, read,
// fsync and close (the link's --wrap) that fail, write or read short or are
// interrupted by a signal, one case a row. A failure must be told, never
// taken for success; a short or interrupted write or read must still move
// the whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "tools/record/files.h"
#include "tools/record/places.h"

namespace {

enum class Fault {
  kNone,
  kWriteFails,
  kShortWrites,
  kInterrupted,
  kFileSyncFails,
  kCloseFails,
  kFolderSyncFails,
  kReadFails,
  kShortReads,
  kReadInterrupted
};
Fault g_fault = Fault::kNone;
int g_calls = 0;

} // namespace

extern "C" {
ssize_t __real_write(int fd, const void *bytes, std::size_t size);
ssize_t __real_read(int fd, void *bytes, std::size_t size);
int __real_fsync(int fd);
int __real_close(int fd);

ssize_t __wrap_write(int fd, const void *bytes, std::size_t size) {
  switch (g_fault) {
  case Fault::kWriteFails:
    errno = ENOSPC;
    return -1;
  case Fault::kShortWrites:
    return __real_write(fd, bytes, size > 3 ? 3 : size);
  case Fault::kInterrupted:
    if (g_calls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    break;
  default:
    break;
  }
  return __real_write(fd, bytes, size);
}

ssize_t __wrap_read(int fd, void *bytes, std::size_t size) {
  switch (g_fault) {
  case Fault::kReadFails:
    errno = EIO;
    return -1;
  case Fault::kShortReads:
    return __real_read(fd, bytes, size > 3 ? 3 : size);
  case Fault::kReadInterrupted:
    if (g_calls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    break;
  default:
    break;
  }
  return __real_read(fd, bytes, size);
}

int __wrap_fsync(int fd) {
  struct stat status {};
  const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  if ((g_fault == Fault::kFileSyncFails && !folder) ||
      (g_fault == Fault::kFolderSyncFails && folder)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_close(int fd) {
  const int closed = __real_close(fd);
  if (g_fault == Fault::kCloseFails) {
    errno = EIO;
    return -1;
  }
  return closed;
}
}

namespace {

namespace fs = std::filesystem;
using namespace torvane::record;

std::string Read(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class FilesFailing : public testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("torvane-files-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    g_fault = Fault::kNone;
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(FilesFailing, AWholeFileIsWrittenOrTheFailureTold) {
  const std::string bytes(10000, 'x');
  const struct {
    const char *label;
    Fault fault;
    bool written;
    const char *why; // a part of the error, where it fails
  } cases[] = {
      {"write fails", Fault::kWriteFails, false, "No space left on device"},
      {"short writes", Fault::kShortWrites, true, ""},
      {"writes interrupted by a signal", Fault::kInterrupted, true, ""},
      {"fsync fails", Fault::kFileSyncFails, false, "Input/output error"},
      {"close fails", Fault::kCloseFails, false, "Input/output error"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.label);
    const fs::path path = root_ / "file";
    std::string error;
    g_calls = 0;
    g_fault = test.fault;
    fs::remove(path);
    const bool written = WriteNewFile(path.string(), bytes, error) == Created::kCreated;
    g_fault = Fault::kNone;
    EXPECT_EQ(written, test.written) << error;
    if (test.written) {
      EXPECT_EQ(Read(path), bytes);
    } else {
      EXPECT_NE(error.find(test.why), std::string::npos) << error;
    }
  }
}

// A file read whole, or as a regular file of at most so many bytes: read
// whole through short and interrupted reads, refused where a read fails or
// where it holds one byte more than the limit.
TEST_F(FilesFailing, AWholeFileIsReadOrTheFailureTold) {
  const std::string bytes(100000, 'r');
  const fs::path path = root_ / "file";
  std::ofstream(path, std::ios::binary) << bytes;
  const struct {
    const char *label;
    Fault fault;
    std::size_t limit; // 0 for ReadWholeFile
    const char *why;   // a part of the error, where it fails; null where it is read
  } cases[] = {
      {"read whole", Fault::kNone, 0, nullptr},
      {"read whole, short reads", Fault::kShortReads, 0, nullptr},
      {"read whole, interrupted", Fault::kReadInterrupted, 0, nullptr},
      {"read whole, read fails", Fault::kReadFails, 0, "Input/output error"},
      {"regular, at the limit", Fault::kNone, bytes.size(), nullptr},
      {"regular, short reads", Fault::kShortReads, bytes.size(), nullptr},
      {"regular, interrupted", Fault::kReadInterrupted, bytes.size(), nullptr},
      {"regular, read fails", Fault::kReadFails, bytes.size(), "Input/output error"},
      {"regular, a byte over", Fault::kNone, bytes.size() - 1, "larger than 99999 bytes"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.label);
    std::string got, identity, error;
    g_calls = 0;
    g_fault = test.fault;
    const bool read = test.limit == 0
                          ? ReadWholeFile(path.string(), got, error)
                          : ReadRegularFile(path.string(), test.limit, false, got, identity, error);
    g_fault = Fault::kNone;
    EXPECT_EQ(read, test.why == nullptr) << error;
    if (test.why)
      EXPECT_NE(error.find(test.why), std::string::npos) << error;
    else
      EXPECT_EQ(got, bytes);
  }
}

// A walk of folders closes every folder it opened, the one it was given
// and those below it.
TEST_F(FilesFailing, AWalkLeavesNoFolderOpen) {
  for (const char *folder : {"a", "a/b", "a/b/c", "d"})
    fs::create_directories(root_ / folder);
  for (const char *file : {"a/1.json", "a/b/c/2.json", "d/3.json"})
    std::ofstream(root_ / file) << "{}";
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = descriptors();
  FolderWalk walk;
  std::string error;
  ASSERT_TRUE(ListFiles(root_.string(), ".json", walk, error)) << error;
  EXPECT_EQ(walk.files.size(), 3u);
  EXPECT_EQ(descriptors(), before);
}

// A folder whose entries the system does not take to the disk: the new
// pair is not taken for written, and the place keeps the pair it had.
TEST_F(FilesFailing, AFolderSyncThatFailsUndoesThePlace) {
  const std::string base = (root_ / "record").string();
  std::ofstream(base + ".json") << "previous json";
  std::ofstream(base + ".html") << "previous page";
  std::string error;
  g_fault = Fault::kFolderSyncFails;
  const bool written = WriteRecordPlaces({base}, "json", "page", error);
  g_fault = Fault::kNone;
  EXPECT_FALSE(written);
  EXPECT_NE(error.find(root_.string()), std::string::npos) << error;
  EXPECT_EQ(Read(base + ".json"), "previous json");
  EXPECT_EQ(Read(base + ".html"), "previous page");
  for (const char *left : {".json.part", ".html.part", ".json.previous", ".html.previous"})
    EXPECT_FALSE(fs::exists(base + left)) << left;
}

} // namespace
