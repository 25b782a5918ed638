// A file's signature as the system judges it, and the facts of its own
// certificates: signer, issuer and time stamp.
#ifndef TORVANE_TOOLS_RECORD_SIGNATURE_H
#define TORVANE_TOOLS_RECORD_SIGNATURE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/record/pe_file.h"

namespace torvane::record {

struct SignatureFacts {
  // "valid"; "unsigned" (no signature); "invalid" (the file or its
  // signature is damaged, or they do not match); "untrusted" (a sound
  // signature whose chain this machine does not trust, or revoked);
  // "error" (the system could not judge it); "not-applicable" where the
  // system judges no signatures.
  std::string status;
  std::optional<std::uint32_t> code;  // the answer that decided status
  std::optional<std::string> message; // the system's words for it
  // "good", "revoked" or "unchecked" (nothing cached on an offline
  // machine, or not reached); nothing without a signature.
  std::optional<std::string> revocation;
  std::optional<std::string> signer;
  std::optional<std::string> signerSha256; // its certificate's SHA-256 fingerprint
  std::optional<std::string> signerSubject;
  std::optional<std::string> issuer;
  std::optional<std::string> timestampTime; // UTC, ISO 8601
  std::optional<std::string> timestampAuthority;
};

// Whether this system judges signatures at all (WinVerifyTrust).
#if defined(_WIN32)
constexpr bool kSystemJudgesSignatures = true;
#else
constexpr bool kSystemJudgesSignatures = false;
#endif

// Judges the signature of the file at path, whose headers were read as pe.
SignatureFacts DescribeSignature(const std::string &path, const PeFile &pe);

// How WinVerifyTrust's answers read: a closed table, and every answer it
// does not name an error, but for a file whose headers name a certificate
// table that is not there whole (wellFormed false), which is damaged.
// withRevocation is the answer with revocation checked (from the cache
// only); withoutRevocation the answer asked again without, where the first
// could not learn revocation.
struct SignatureJudgement {
  const char *status;
  const char *revocation; // null: no signature to speak of
  std::uint32_t code;     // the answer status rests on
};
SignatureJudgement JudgeSignature(std::uint32_t withRevocation,
                                  std::optional<std::uint32_t> withoutRevocation,
                                  bool certificateTable, bool wellFormed = true);
// Whether an answer says only that revocation could not be learnt, so that
// the signature is to be judged again without it.
bool RevocationUnknown(std::uint32_t code);

// The genTime of an RFC 3161 time-stamp token's TSTInfo (DER, possibly
// still inside its OCTET STRING), as UTC in ISO 8601; nothing where the
// bytes are not such a TSTInfo.
std::optional<std::string> TimeStampTime(const unsigned char *info, std::size_t size);

} // namespace torvane::record

#endif
