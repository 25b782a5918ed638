// What a PE file's headers say of its signing: the digest that Authenticode
// signs, and the certificate table that holds the signature; and its
// version resource. Every read is bounded by the file's size.
#ifndef TORVANE_TOOLS_RECORD_PE_FILE_H
#define TORVANE_TOOLS_RECORD_PE_FILE_H

#include <optional>
#include <string>

namespace torvane::record {

struct PeFile {
  enum class Kind {
    kNotPe,     // no MZ header, or no PE signature where it points
    kMalformed, // a PE file whose headers cannot be followed; problem says where
    kPe,
  };
  Kind kind = Kind::kNotPe;
  std::string problem;
  // The SHA-256 of the image as Authenticode signs it, in hex: the whole
  // file but the header's checksum, the certificate table's directory entry
  // and the certificate table, padded with zeros to a multiple of 8 bytes
  // as signing pads it; so the same before and after signing. Only for a
  // well-formed PE file, and only when the system could hash.
  std::optional<std::string> authenticodeSha256;
  // The certificate table's bytes; empty where there is none, or where it
  // lies outside the file.
  std::string certificates;
  // Whether the headers name a certificate table, there or not: a signed
  // file, or one that was.
  bool certificateTable = false;
  // The file and product versions of its version resource, "a.b.c.d", read
  // from the bytes hashed; why there are none, in words.
  std::optional<std::string> fileVersion, productVersion;
  std::string versionsMissing;
};

PeFile ReadPeFile(const std::string &bytes);

// The PKCS #7 signed data of a certificate table's first entry
// (WIN_CERTIFICATE: length, revision, type 2, then the data); nothing
// where the entry is cut short or of another type.
std::optional<std::string> FirstSignature(const std::string &certificates);

} // namespace torvane::record

#endif
