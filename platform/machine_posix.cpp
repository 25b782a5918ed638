/*
 * Answers the record's questions with POSIX calls and OpenSSL's digest functions. The file
 * functions report failure as false plus the text of errno, while Sha256 keeps a failure in its
 * state until Finish answers nothing. Version resources and signatures are not examined here, so
 * those two functions give fixed answers.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/machine.h"

namespace torvane::platform {

namespace {

// Has to be called before anything else that may change errno, such as close.
std::string Reason() { return std::strerror(errno); }

} // namespace

MachineFacts DescribeMachine() {
  MachineFacts facts;
  utsname system{};
  if (uname(&system) == 0) {
    facts.name = system.nodename;
    facts.osName = system.sysname;
    facts.osVersion = system.release;
    facts.osBuild = system.version;
    facts.architecture = system.machine;
  }
  // The strings of entry point into this buffer, so it has to outlive the use of pw_name.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  const uid_t uid = geteuid();
  // A user without an entry is no error: the call returns 0 and leaves found null. The number then
  // stands in for the name, for example "1000".
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    facts.user = found->pw_name;
  else
    facts.user = std::to_string(uid);
  return facts;
}

bool FileExists(const std::string &path) {
  struct stat status {};
  // True for a directory as well, and false whenever stat fails, also for lack of permission on
  // the way.
  return stat(path.c_str(), &status) == 0;
}

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason();
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  // Read before close, which could replace errno. The bytes got so far stay in the caller's
  // string, so only the result tells whether it is whole.
  if (got < 0)
    error = Reason();
  close(fd);
  return got == 0;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Reason();
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take less than it is offered: if 4 of 10 bytes go out, the next round starts at
    // byte 4 with 6 left.
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0) {
      error = Reason();
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    error = Reason();
    return false;
  }
  return true;
}

bool MoveFileOver(const std::string &from, const std::string &to, std::string &error) {
  // rename replaces an existing target atomically, but fails when the two paths lie on different
  // file systems.
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = Reason();
  return false;
}

void RemoveFile(const std::string &path) { unlink(path.c_str()); }

// Members are initialised in the order declared, so context has to stay before sound, which uses
// it.
struct Sha256::State {
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool sound = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : state_(new State) {}

// Defined here because State is complete only in this file; EVP_MD_CTX_free accepts null.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Add(const void *bytes, std::size_t size) {
  // Once false, sound stays false and later bytes are skipped, so one failed step spoils the whole
  // digest.
  state_->sound = state_->sound && EVP_DigestUpdate(state_->context, bytes, size) == 1;
}

std::optional<std::string> Sha256::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->sound || EVP_DigestFinal_ex(state_->context, digest, &size) != 1)
    return std::nullopt;
  // The context is used up: a second Finish answers nothing, and Add has no further effect.
  state_->sound = false;
  return std::string(reinterpret_cast<const char *>(digest), size);
}

bool ReadFileVersions(const std::string &, std::string &, std::string &) { return false; }

SignatureFacts DescribeSignature(const std::string &, const std::string &) {
  SignatureFacts facts;
  facts.status = "not-applicable";
  return facts;
}

} // namespace torvane::platform
