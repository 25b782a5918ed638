// SHA-256 and random bytes from the system's cryptography: CryptoAPI on
// Windows, OpenSSL's libcrypto elsewhere. No digest is computed by hand.
#ifndef TORVANE_TOOLS_RECORD_DIGEST_H
#define TORVANE_TOOLS_RECORD_DIGEST_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace torvane::record {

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

// Lowercase hex of bytes.
std::string Hex(const std::string &bytes);

// The SHA-256 of bytes in lowercase hex; nothing when the system could not
// make it.
std::optional<std::string> Sha256Hex(const std::string &bytes);

// count bytes from the system's random generator, for identifiers no other
// record holds; nothing when the system gave none.
std::optional<std::string> RandomBytes(std::size_t count);

} // namespace torvane::record

#endif
