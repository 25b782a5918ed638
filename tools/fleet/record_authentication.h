// Whether a record is evidence: its detached CMS signature beside it
// (NAME.json.p7s) verifies over exactly the bytes the summary read, under
// one of the roots the plant pins, by a certificate that was valid at the
// record's time, carries Client Authentication and names the record's
// machine, the one the record itself names as its signer. The platform
// halves verify (OpenSSL's CMS; CryptoAPI within Windows XP SP3's
// functions); this half reads the roots and the signature and judges the
// signer against the record.
#ifndef TORVANE_TOOLS_FLEET_RECORD_AUTHENTICATION_H
#define TORVANE_TOOLS_FLEET_RECORD_AUTHENTICATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane::fleet {

struct Checked;

// The CA certificates the machines' certificates are issued under, each
// as DER, and the file they were read from.
struct RecordRoots {
  std::string file;
  std::vector<std::string> certificates;
};

// Reads a PEM file of certificates, within bounds and never through a
// link; false, with error saying why, where it holds none or one of them
// is no certificate.
bool ReadRecordRoots(const std::string &file, RecordRoots &roots, std::string &error);

// The certificate a signature was made with.
struct RecordSigner {
  std::string subject;
  std::string sha256;  // of the certificate's DER, lowercase hex
  std::string dnsName; // the first subject alternative dNSName; the CN where it has none
};

// Why a signer's certificate that is a CA's (basic constraints cA) is
// refused: a machine's is an end entity's.
inline constexpr const char *kSignerIsCa = "its signer's certificate is a CA's, not a machine's";

// Verifies signature (DER, CMS SignedData, detached, one signer) over
// exactly bytes, and its signer's certificate: a chain to one of the
// roots, each certificate valid at `at` (seconds since 1970, UTC), the
// signer's carrying Client Authentication and being no CA's. False, with why in words.
// Platform half.
bool VerifyDetachedSignature(const std::string &bytes, const std::string &signature,
                             const RecordRoots &roots, std::int64_t at, RecordSigner &signer,
                             std::string &why);

// Whether a DNS name names the machine: its first label is the machine's
// name, ASCII letters in either case, and no wildcard.
bool NamesMachine(const std::string &dnsName, const std::string &machine);

// The file beside a record that holds its signature.
std::string SignatureFile(const std::string &record);

// Why a record read (bytes, whole) is no evidence under the roots, or
// nothing where it is, with its signer's words in signedBy.
std::optional<std::string> WhyNoEvidence(const Checked &checked, const std::string &bytes,
                                         const RecordRoots &roots, std::string &signedBy);

// The platform half's DER of one PEM certificate block, where it is one.
std::optional<std::string> CertificateOfPem(const std::string &block);

} // namespace torvane::fleet

#endif
