// The record's own signature: a CMS (PKCS #7) detached signature over
// exactly the bytes of its JSON, SHA-256, with the signer's certificate in
// it, by a key only the machine's administrators (or, on Linux, the
// key file's owner) can use: OpenSSL's CMS on Linux, CryptoAPI on Windows.
#ifndef TORVANE_TOOLS_RECORD_RECORD_SIGNING_H
#define TORVANE_TOOLS_RECORD_RECORD_SIGNING_H

#include <memory>
#include <string>

namespace torvane::record {

// Who signs: the certificate's subject, RFC 2253 (on Windows as CryptoAPI
// writes X.500 names, most specific first), and the SHA-256 of its DER in
// lowercase hex.
struct RecordSigner {
  std::string subject;
  std::string sha256;
};

class RecordKey {
public:
  // The key --sign-with names: on Linux a PEM file holding the certificate
  // and then its private key, which no one but its owner may read, opened
  // without following a link; on Windows "machine" (this computer's
  // certificate in the local machine's My store: with its key, valid now,
  // for Client Authentication, whose DNS name's first label is computer,
  // the newest of several) or the SHA-1 thumbprint or SHA-256 fingerprint
  // of one there. Null, with error saying why, where it cannot be used.
  static std::unique_ptr<RecordKey> Open(const std::string &named, const std::string &computer,
                                         std::string &error);
  ~RecordKey();
  RecordKey(const RecordKey &) = delete;
  RecordKey &operator=(const RecordKey &) = delete;

  const RecordSigner &signer() const { return signer_; }
  // The DER of the detached signature over bytes; false, with error
  // saying why, where the key does not sign.
  bool Sign(const std::string &bytes, std::string &signature, std::string &error) const;

private:
  struct State;
  RecordKey(std::unique_ptr<State> state, RecordSigner signer);
  std::unique_ptr<State> state_;
  RecordSigner signer_;
};

} // namespace torvane::record

#endif
