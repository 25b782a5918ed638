#include "tools/record/signature.h"

namespace torvane::record {

namespace {

// WinVerifyTrust's answers by value (winerror.h), so that the table is the
// same, and tested, on every platform.
enum Answer : std::uint32_t {
  kValid = 0,
  // No signature.
  kNoSignature = 0x800B0100,        // TRUST_E_NOSIGNATURE
  kSubjectFormUnknown = 0x800B0003, // TRUST_E_SUBJECT_FORM_UNKNOWN
  // The file or its signature damaged, or not matching.
  kBadDigest = 0x80096010,         // TRUST_E_BAD_DIGEST
  kCertSignature = 0x80096004,     // TRUST_E_CERT_SIGNATURE
  kNoSignerCert = 0x80096002,      // TRUST_E_NO_SIGNER_CERT
  kCounterSigner = 0x80096003,     // TRUST_E_COUNTER_SIGNER
  kTimeStamp = 0x80096005,         // TRUST_E_TIME_STAMP
  kHashValue = 0x80091007,         // CRYPT_E_HASH_VALUE
  kSignerNotFound = 0x8009100E,    // CRYPT_E_SIGNER_NOT_FOUND
  kUnexpectedMsgType = 0x8009200A, // CRYPT_E_UNEXPECTED_MSG_TYPE
  kBadMsg = 0x8009200D,            // CRYPT_E_BAD_MSG
  kNoSigner = 0x8009200E,          // CRYPT_E_NO_SIGNER
  kBadEncode = 0x80092002,         // CRYPT_E_BAD_ENCODE
  kCertMalformed = 0x800B0108,     // CERT_E_MALFORMED
  kAsn1Error = 0x80093100,         // CRYPT_E_ASN1_ERROR
  kAsn1Eod = 0x80093102,           // CRYPT_E_ASN1_EOD
  kAsn1Corrupt = 0x80093103,       // CRYPT_E_ASN1_CORRUPT
  kAsn1Large = 0x80093104,         // CRYPT_E_ASN1_LARGE
  kAsn1Constraint = 0x80093105,    // CRYPT_E_ASN1_CONSTRAINT
  kAsn1Overflow = 0x80093107,      // CRYPT_E_ASN1_OVERFLOW
  kAsn1BadPdu = 0x80093108,        // CRYPT_E_ASN1_BADPDU
  kAsn1BadReal = 0x8009310A,       // CRYPT_E_ASN1_BADREAL
  kAsn1BadTag = 0x8009310B,        // CRYPT_E_ASN1_BADTAG
  kAsn1Choice = 0x8009310C,        // CRYPT_E_ASN1_CHOICE
  kAsn1Rule = 0x8009310D,          // CRYPT_E_ASN1_RULE
  kAsn1Utf8 = 0x8009310E,          // CRYPT_E_ASN1_UTF8
  // A sound signature whose chain this machine does not trust.
  kUntrustedRoot = 0x800B0109,         // CERT_E_UNTRUSTEDROOT
  kUntrustedTestRoot = 0x800B010D,     // CERT_E_UNTRUSTEDTESTROOT
  kUntrustedCa = 0x800B0112,           // CERT_E_UNTRUSTEDCA
  kChaining = 0x800B010A,              // CERT_E_CHAINING
  kIssuerChaining = 0x800B0107,        // CERT_E_ISSUERCHAINING
  kExplicitDistrust = 0x800B0111,      // TRUST_E_EXPLICIT_DISTRUST
  kExpired = 0x800B0101,               // CERT_E_EXPIRED
  kValidityPeriodNesting = 0x800B0102, // CERT_E_VALIDITYPERIODNESTING
  kWrongUsage = 0x800B0110,            // CERT_E_WRONG_USAGE
  kPurpose = 0x800B0106,               // CERT_E_PURPOSE
  kRole = 0x800B0103,                  // CERT_E_ROLE
  kPathLength = 0x800B0104,            // CERT_E_PATHLENCONST
  kCritical = 0x800B0105,              // CERT_E_CRITICAL
  kInvalidPolicy = 0x800B0113,         // CERT_E_INVALID_POLICY
  kInvalidName = 0x800B0114,           // CERT_E_INVALID_NAME
  kBasicConstraints = 0x80096019,      // TRUST_E_BASIC_CONSTRAINTS
  kFinancialCriteria = 0x8009601E,     // TRUST_E_FINANCIAL_CRITERIA
  kSubjectNotTrusted = 0x800B0004,     // TRUST_E_SUBJECT_NOT_TRUSTED
  // Revoked.
  kCertRevoked = 0x800B010C,  // CERT_E_REVOKED
  kCryptRevoked = 0x80092010, // CRYPT_E_REVOKED
  // Revocation not learnt.
  kRevocationFailure = 0x800B010E, // CERT_E_REVOCATION_FAILURE
  kNoRevocationCheck = 0x80092012, // CRYPT_E_NO_REVOCATION_CHECK
  kRevocationOffline = 0x80092013, // CRYPT_E_REVOCATION_OFFLINE
};

enum class Kind {
  kValid,
  kNoSignature,
  kDamaged,
  kUntrusted,
  kRevoked,
  kRevocationUnknown,
  kError
};

Kind Classify(std::uint32_t code) {
  switch (code) {
  case kValid:
    return Kind::kValid;
  case kNoSignature:
  case kSubjectFormUnknown:
    return Kind::kNoSignature;
  case kBadDigest:
  case kCertSignature:
  case kNoSignerCert:
  case kCounterSigner:
  case kTimeStamp:
  case kHashValue:
  case kSignerNotFound:
  case kUnexpectedMsgType:
  case kBadMsg:
  case kNoSigner:
  case kBadEncode:
  case kCertMalformed:
  case kAsn1Error:
  case kAsn1Eod:
  case kAsn1Corrupt:
  case kAsn1Large:
  case kAsn1Constraint:
  case kAsn1Overflow:
  case kAsn1BadPdu:
  case kAsn1BadReal:
  case kAsn1BadTag:
  case kAsn1Choice:
  case kAsn1Rule:
  case kAsn1Utf8:
    return Kind::kDamaged;
  case kUntrustedRoot:
  case kUntrustedTestRoot:
  case kUntrustedCa:
  case kChaining:
  case kIssuerChaining:
  case kExplicitDistrust:
  case kExpired:
  case kValidityPeriodNesting:
  case kWrongUsage:
  case kPurpose:
  case kRole:
  case kPathLength:
  case kCritical:
  case kInvalidPolicy:
  case kInvalidName:
  case kBasicConstraints:
  case kFinancialCriteria:
  case kSubjectNotTrusted:
    return Kind::kUntrusted;
  case kCertRevoked:
  case kCryptRevoked:
    return Kind::kRevoked;
  case kRevocationFailure:
  case kNoRevocationCheck:
  case kRevocationOffline:
    return Kind::kRevocationUnknown;
  default:
    return Kind::kError;
  }
}

} // namespace

bool RevocationUnknown(std::uint32_t code) { return Classify(code) == Kind::kRevocationUnknown; }

SignatureJudgement JudgeSignature(std::uint32_t withRevocation,
                                  std::optional<std::uint32_t> withoutRevocation,
                                  bool certificateTable, bool wellFormed) {
  const bool asked = RevocationUnknown(withRevocation);
  const std::uint32_t code = asked && withoutRevocation ? *withoutRevocation : withRevocation;
  // Revocation is good only where it was checked and held.
  const char *unchecked = "unchecked";
  switch (Classify(code)) {
  case Kind::kValid:
    return {"valid", asked ? unchecked : "good", code};
  case Kind::kNoSignature:
    // A certificate table that the system finds no signature in is damaged.
    return certificateTable ? SignatureJudgement{"invalid", unchecked, code}
                            : SignatureJudgement{"unsigned", nullptr, code};
  case Kind::kDamaged:
    return {"invalid", unchecked, code};
  case Kind::kUntrusted:
    return {"untrusted", unchecked, code};
  case Kind::kRevoked:
    return {"untrusted", "revoked", code};
  case Kind::kRevocationUnknown: // asked again, and still no answer
  case Kind::kError:
    break;
  }
  if (certificateTable && !wellFormed)
    return {"invalid", unchecked, code};
  return {"error", certificateTable ? unchecked : nullptr, code};
}

namespace {

// One DER element from the front of [at, end): its tag and contents.
bool TakeElement(const unsigned char *&at, const unsigned char *end, unsigned char &tag,
                 const unsigned char *&contents, std::size_t &length) {
  if (end - at < 2)
    return false;
  tag = at[0];
  std::size_t size = at[1];
  at += 2;
  if (size & 0x80) {
    const std::size_t octets = size & 0x7F;
    if (octets == 0 || octets > 4 || static_cast<std::size_t>(end - at) < octets)
      return false;
    size = 0;
    for (std::size_t i = 0; i < octets; ++i)
      size = size << 8 | *at++;
  }
  if (static_cast<std::size_t>(end - at) < size)
    return false;
  contents = at;
  length = size;
  at += size;
  return true;
}

bool Digits(const unsigned char *text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  return true;
}

} // namespace

// TSTInfo: version, policy, message imprint, serial number, then genTime,
// "YYYYMMDDhhmmss[.f]Z".
std::optional<std::string> TimeStampTime(const unsigned char *info, std::size_t size) {
  const unsigned char *at = info;
  unsigned char tag;
  const unsigned char *contents;
  std::size_t length;
  if (!TakeElement(at, info + size, tag, contents, length))
    return std::nullopt;
  if (tag == 0x04) {
    at = contents;
    if (!TakeElement(at, contents + length, tag, contents, length))
      return std::nullopt;
  }
  if (tag != 0x30)
    return std::nullopt;
  const unsigned char *end = contents + length;
  at = contents;
  for (int i = 0; i < 5; ++i)
    if (!TakeElement(at, end, tag, contents, length))
      return std::nullopt;
  if (tag != 0x18 || length < 15 || contents[length - 1] != 'Z' || !Digits(contents, 14))
    return std::nullopt;
  const std::string t(reinterpret_cast<const char *>(contents), 14);
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(8, 2) + ":" +
         t.substr(10, 2) + ":" + t.substr(12, 2) + "Z";
}

} // namespace torvane::record
