// SHA-256 and random bytes from CryptoAPI.
#include <windows.h>

#include <wincrypt.h>

#include "tools/record/digest.h"

namespace torvane::record {

// The provider is asked for by its type: Windows XP SP3 has the one of
// type PROV_RSA_AES, which knows SHA-256, under a name of its own.
struct Sha256::State {
  // Both handles start at zero and are declared before sound, whose initialiser fills them in; a
  // call that fails leaves the destructor a zero to skip.
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  bool sound = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
               CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
};

Sha256::Sha256() : state_(new State) {}

Sha256::~Sha256() {
  // The hash belongs to the provider, so it is destroyed before the provider is released.
  if (state_->hash != 0)
    CryptDestroyHash(state_->hash);
  if (state_->provider != 0)
    CryptReleaseContext(state_->provider, 0);
}

void Sha256::Add(const void *bytes, std::size_t size) {
  const auto *at = static_cast<const BYTE *>(bytes);
  while (state_->sound && size > 0) {
    // CryptHashData counts in a 32-bit DWORD, so a large size goes in pieces: 2.5 GiB is hashed as
    // 1 GiB, 1 GiB and 0.5 GiB.
    const DWORD chunk = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
    state_->sound = CryptHashData(state_->hash, at, chunk, 0) != 0;
    at += chunk;
    size -= chunk;
  }
}

std::optional<std::string> Sha256::Finish() {
  BYTE digest[32];
  DWORD size = sizeof digest;
  if (!state_->sound || !CryptGetHashParam(state_->hash, HP_HASHVAL, digest, &size, 0))
    return std::nullopt;
  // Reading the value closes the hash to more data, so later calls to Add or Finish must stop at
  // sound.
  state_->sound = false;
  return std::string(reinterpret_cast<const char *>(digest), size);
}

std::optional<std::string> RandomBytes(std::size_t count) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return std::nullopt;
  std::string bytes(count, '\0');
  // The outcome is kept, not returned at once, so that the provider is released either way.
  const bool made =
      CryptGenRandom(provider, static_cast<DWORD>(count), reinterpret_cast<BYTE *>(&bytes[0])) != 0;
  CryptReleaseContext(provider, 0);
  return made ? std::optional<std::string>(bytes) : std::nullopt;
}

} // namespace torvane::record
