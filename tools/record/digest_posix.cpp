// SHA-256 and random bytes from OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "tools/record/digest.h"

namespace torvane::record {

struct Sha256::State {
  // Members are initialised in the order they are declared, so context is set before sound tests
  // it.
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool sound = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : state_(new State) {}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Add(const void *bytes, std::size_t size) {
  // Once sound is false the && skips the update, so one failure carries through to Finish.
  state_->sound = state_->sound && EVP_DigestUpdate(state_->context, bytes, size) == 1;
}

std::optional<std::string> Sha256::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->sound || EVP_DigestFinal_ex(state_->context, digest, &size) != 1)
    return std::nullopt;
  // A finalised context takes no more data; clearing sound makes a second Finish give nothing.
  state_->sound = false;
  // The result is the raw digest, not hex text.
  return std::string(reinterpret_cast<const char *>(digest), size);
}

std::optional<std::string> RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
    return std::nullopt;
  return bytes;
}

} // namespace torvane::record
