// Any bytes through the record's PE reader and its readers of a
// certificate table and a time stamp: never a read past the end (ASan),
// and what it answers holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/record/pe_file.h"
#include "tools/record/signature.h"

using torvane::record::PeFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const PeFile pe = torvane::record::ReadPeFile(bytes);
  const bool well = pe.kind == PeFile::Kind::kPe;
  if (!well && (pe.authenticodeSha256 || !pe.certificates.empty()))
    std::abort();
  if ((pe.kind == PeFile::Kind::kMalformed) == pe.problem.empty())
    std::abort();
  if (!pe.certificates.empty() && (!pe.certificateTable || pe.certificates.size() > size))
    std::abort();
  if (well && pe.authenticodeSha256->size() != 64)
    std::abort();
  torvane::record::FirstSignature(bytes);
  torvane::record::FirstSignature(pe.certificates);
  torvane::record::TimeStampTime(data, size);
  return 0;
}
