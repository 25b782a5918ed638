#include "tools/pe_file.h"

#include <boost/algorithm/hex.hpp>

#include <cstdint>
#include <iterator>

#include "platform/machine.h"

namespace torvane::tools {

namespace {

std::uint32_t Little(const std::string &bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

} // namespace

std::string Hex(const std::string &bytes) {
  std::string hex;
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(hex));
  return hex;
}

// The DOS header's e_lfanew gives the PE signature; after it the COFF
// header (20 bytes) and the optional header, whose magic says PE32 or PE32+,
// with the checksum at 64 and the data directories at 96 or 112, the
// certificate table's entry the fifth of them.
PeFile ReadPeFile(const std::string &bytes) {
  PeFile pe;
  if (bytes.size() < 64 || bytes.compare(0, 2, "MZ") != 0)
    return pe;
  const std::size_t header = Little(bytes, 60, 4);
  const std::size_t optional = header + 24;
  if (header > bytes.size() - 24 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0)
    return pe;
  const std::uint32_t magic = Little(bytes, optional, 2);
  if (magic != 0x10B && magic != 0x20B)
    return pe;
  const std::size_t checksum = optional + 64;
  const std::size_t directories = optional + (magic == 0x10B ? 96 : 112);
  const std::size_t entry = directories + 4 * 8;
  if (entry + 8 > bytes.size() || Little(bytes, directories - 4, 4) < 5)
    return pe;
  const std::size_t tableAt = Little(bytes, entry, 4);
  const std::size_t tableSize = Little(bytes, entry + 4, 4);
  std::size_t end = bytes.size();
  if (tableAt != 0 && tableSize != 0) {
    if (tableAt < entry + 8 || tableAt > bytes.size() || tableSize > bytes.size() - tableAt)
      return pe;
    end = tableAt;
    pe.certificates = bytes.substr(tableAt, tableSize);
  }
  platform::Sha256 digest;
  digest.Add(bytes.data(), checksum);
  digest.Add(bytes.data() + checksum + 4, entry - checksum - 4);
  digest.Add(bytes.data() + entry + 8, end - entry - 8);
  const std::string padding((8 - end % 8) % 8, '\0');
  digest.Add(padding.data(), padding.size());
  if (const std::optional<std::string> sha256 = digest.Finish())
    pe.authenticodeSha256 = Hex(*sha256);
  return pe;
}

} // namespace torvane::tools
