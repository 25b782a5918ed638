// What the self-check's record needs from the platform: the machine and
// its system, files read and written whole, SHA-256 from the platform's own
// cryptography, and what the system makes of a file's version resource and
// signature.
#ifndef TORVANE_PLATFORM_MACHINE_H
#define TORVANE_PLATFORM_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace torvane::platform {

struct MachineFacts {
  std::string name;
  std::string user;
  // As the system itself reports them, not as a compatibility layer would.
  std::string osName;
  std::string osVersion;
  std::string osBuild;
  std::string architecture; // the system's, not this process's
  bool wow64 = false;       // a 32-bit process on 64-bit Windows
};
MachineFacts DescribeMachine();

bool FileExists(const std::string &path);
// False, with error saying why (not naming the file), when the file cannot
// be read; so for the calls after it.
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error);
// Creates or replaces the file and writes all of bytes to it, through to
// the disk.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error);
// Moves a file over another, in one step.
bool MoveFileOver(const std::string &from, const std::string &to, std::string &error);
void RemoveFile(const std::string &path);

// SHA-256 from the system's cryptography (CryptoAPI, OpenSSL's libcrypto).
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void Add(const void *bytes, std::size_t size);
  // The digest's 32 bytes; nothing when the system could not make it.
  std::optional<std::string> Finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file and product versions of a file's version resource, "a.b.c.d";
// false where it has none (every file but a PE file's with one).
bool ReadFileVersions(const std::string &path, std::string &file, std::string &product);

// What the system makes of a file's signature. status: "valid", "unsigned",
// "invalid" (the file does not match its signature), "untrusted" (a sound
// signature that this machine does not trust), or "not-applicable" where
// the system judges no signatures. The names come from the signature's own
// certificates; certificates is the file's certificate table (empty for
// none).
struct SignatureFacts {
  std::string status;
  std::optional<std::uint32_t> code; // the system's answer
  std::optional<std::string> signer;
  std::optional<std::string> signerSubject;
  std::optional<std::string> issuer;
  std::optional<std::string> timestampTime; // UTC, ISO 8601
  std::optional<std::string> timestampAuthority;
};
SignatureFacts DescribeSignature(const std::string &path, const std::string &certificates);

} // namespace torvane::platform

#endif
