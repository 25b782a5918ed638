// What a PE file's headers say of its signing: the digest that Authenticode
// signs, and the certificate table that holds the signature.
#ifndef TORVANE_TOOLS_PE_FILE_H
#define TORVANE_TOOLS_PE_FILE_H

#include <optional>
#include <string>

namespace torvane::tools {

struct PeFile {
  // The SHA-256 of the image as Authenticode signs it, in hex: the whole
  // file but the header's checksum, the certificate table's directory entry
  // and the certificate table, padded with zeros to a multiple of 8 bytes
  // as signing pads it; so the same before and after signing. Nothing for a
  // file that is no PE file, or when the system could not hash.
  std::optional<std::string> authenticodeSha256;
  // The certificate table's bytes; empty for an unsigned file.
  std::string certificates;
};

PeFile ReadPeFile(const std::string &bytes);

// Lowercase hex of bytes.
std::string Hex(const std::string &bytes);

} // namespace torvane::tools

#endif
