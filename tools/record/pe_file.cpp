#include "tools/record/pe_file.h"

#include <algorithm>
#include <cstdint>

#include "tools/record/digest.h"

namespace torvane::record {

namespace {

// A little-endian number of size bytes at at; the caller has checked that
// they lie inside bytes.
std::uint32_t Little(const std::string &bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Whether size bytes at at lie inside bytes, without overflow.
bool Inside(const std::string &bytes, std::size_t at, std::size_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

PeFile Malformed(const char *problem) {
  PeFile pe;
  pe.kind = PeFile::Kind::kMalformed;
  pe.problem = problem;
  return pe;
}

// The file offset of an RVA, by the section that holds it; nothing where
// none does.
std::optional<std::size_t> FileOffset(const std::string &bytes, std::size_t sections,
                                      std::size_t count, std::uint32_t rva) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t section = sections + 40 * i;
    if (!Inside(bytes, section, 40))
      return std::nullopt;
    const std::uint32_t address = Little(bytes, section + 12, 4);
    const std::uint32_t size =
        std::max(Little(bytes, section + 8, 4), Little(bytes, section + 16, 4));
    if (rva >= address && rva - address < size)
      return static_cast<std::size_t>(Little(bytes, section + 20, 4)) + (rva - address);
  }
  return std::nullopt;
}

// The entry of a resource directory at at with this id, or its first
// where id is 0: its OffsetToData, whose top bit says a directory below;
// nothing for none.
std::optional<std::uint32_t> ResourceEntry(const std::string &bytes, std::size_t at,
                                           std::uint32_t id) {
  if (!Inside(bytes, at, 16))
    return std::nullopt;
  const std::size_t named = Little(bytes, at + 12, 2), ids = Little(bytes, at + 14, 2);
  for (std::size_t i = 0; i < named + ids; ++i) {
    const std::size_t entry = at + 16 + 8 * i;
    if (!Inside(bytes, entry, 8))
      return std::nullopt;
    if (id == 0 || (i >= named && Little(bytes, entry, 4) == id))
      return Little(bytes, entry + 4, 4);
  }
  return std::nullopt;
}

// VS_VERSIONINFO, the resource of type RT_VERSION (16) and id 1, in its
// first language: its length, the value's length, the type and the key
// "VS_VERSION_INFO", then, on a 32-bit boundary (at 40), VS_FIXEDFILEINFO,
// its signature 0xFEEF04BD first and the versions at 8 to 24.
void ReadVersions(const std::string &bytes, std::size_t sections, std::size_t count,
                  std::uint32_t resourceRva, PeFile &pe) {
  pe.versionsMissing = "no version resource";
  const std::optional<std::size_t> root =
      resourceRva == 0 ? std::nullopt : FileOffset(bytes, sections, count, resourceRva);
  if (!root)
    return;
  constexpr std::uint32_t kDirectory = 0x80000000;
  std::size_t at = *root;
  for (const std::uint32_t id : {16u, 1u, 0u}) {
    const std::optional<std::uint32_t> entry = ResourceEntry(bytes, at, id);
    if (!entry || ((*entry & kDirectory) != 0) != (id != 0))
      return;
    at = *root + (*entry & ~kDirectory);
  }
  if (!Inside(bytes, at, 8))
    return;
  const std::optional<std::size_t> data = FileOffset(bytes, sections, count, Little(bytes, at, 4));
  constexpr std::size_t kFixed = 40, kFixedSize = 52;
  pe.versionsMissing = "a version resource without its fixed part";
  if (!data || Little(bytes, at + 4, 4) < kFixed + kFixedSize ||
      !Inside(bytes, *data, kFixed + kFixedSize))
    return;
  const std::size_t fixed = *data + kFixed;
  if (Little(bytes, fixed, 4) != 0xFEEF04BD)
    return;
  const auto dotted = [&bytes](std::size_t high) {
    const std::uint32_t ms = Little(bytes, high, 4), ls = Little(bytes, high + 4, 4);
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
  };
  pe.fileVersion = dotted(fixed + 8);
  pe.productVersion = dotted(fixed + 16);
  pe.versionsMissing.clear();
}

} // namespace

// The DOS header's e_lfanew (at 60) gives the PE signature; after it the
// COFF header (20 bytes, the optional header's size at 16) and the optional
// header, whose magic says PE32 or PE32+, with the checksum at 64 and the
// count of data directories at 92 or 108, the directories after it, the
// certificate table's entry the fifth of them.
PeFile ReadPeFile(const std::string &bytes) {
  if (bytes.size() < 2 || bytes.compare(0, 2, "MZ") != 0)
    return {};
  if (!Inside(bytes, 0, 64))
    return Malformed("the DOS header is cut short");
  const std::size_t header = Little(bytes, 60, 4);
  if (!Inside(bytes, header, 4))
    return Malformed("the PE header lies past the end of the file");
  if (bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0)
    return {};
  const std::size_t optional = header + 24;
  if (!Inside(bytes, header, 24) || !Inside(bytes, optional, 2))
    return Malformed("the headers are cut short");
  const std::size_t optionalSize = Little(bytes, header + 20, 2);
  const std::uint32_t magic = Little(bytes, optional, 2);
  if (magic != 0x10B && magic != 0x20B)
    return Malformed("the optional header's magic is neither PE32 nor PE32+");
  const std::size_t count = optional + (magic == 0x10B ? 92 : 108);
  const std::size_t directories = count + 4;
  const std::size_t entry = directories + 4 * 8;
  const std::size_t checksum = optional + 64;
  if (!Inside(bytes, optional, optionalSize) || !Inside(bytes, count, 4))
    return Malformed("the optional header is cut short");
  if (Little(bytes, count, 4) < 5 || entry + 8 > optional + optionalSize)
    return Malformed("the optional header has no certificate table entry");
  const std::size_t tableAt = Little(bytes, entry, 4);
  const std::size_t tableSize = Little(bytes, entry + 4, 4);
  PeFile pe;
  pe.kind = PeFile::Kind::kPe;
  if (Little(bytes, count, 4) > 2)
    ReadVersions(bytes, optional + optionalSize, Little(bytes, header + 6, 2),
                 Little(bytes, directories + 2 * 8, 4), pe);
  else
    pe.versionsMissing = "no version resource";
  std::size_t end = bytes.size();
  if (tableAt != 0 && tableSize != 0) {
    pe.certificateTable = true;
    if (tableAt < entry + 8 || !Inside(bytes, tableAt, tableSize)) {
      PeFile cut = Malformed("the certificate table lies outside the file");
      cut.certificateTable = true;
      return cut;
    }
    end = tableAt;
    pe.certificates = bytes.substr(tableAt, tableSize);
  }
  Sha256 digest;
  digest.Add(bytes.data(), checksum);
  digest.Add(bytes.data() + checksum + 4, entry - checksum - 4);
  digest.Add(bytes.data() + entry + 8, end - entry - 8);
  const std::string padding((8 - end % 8) % 8, '\0');
  digest.Add(padding.data(), padding.size());
  if (const std::optional<std::string> sha256 = digest.Finish())
    pe.authenticodeSha256 = Hex(*sha256);
  return pe;
}

std::optional<std::string> FirstSignature(const std::string &certificates) {
  if (!Inside(certificates, 0, 8))
    return std::nullopt;
  const std::size_t length = Little(certificates, 0, 4);
  constexpr std::uint32_t kPkcsSignedData = 2;
  if (Little(certificates, 6, 2) != kPkcsSignedData || length < 8 || length > certificates.size())
    return std::nullopt;
  return certificates.substr(8, length - 8);
}

} // namespace torvane::record
