// The PE reader over real DLLs of the build, each with its Authenticode
// SHA-256 as release/authenticode.py (pefile) computes it and the versions
// of its version resource, and over inputs cut short or malformed. The
// list of files and digests is the first argument: lines of
// "DIGEST  FILE"; the versions every one gives, the next two. Every path is
// UTF-8 and read through the record's own file layer, so that a build
// folder of any name works on Windows too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/record/files.h"
#include "tools/record/pe_file.h"
#include "tools/system/host.h"

namespace {

using torvane::record::FirstSignature;
using torvane::record::PeFile;
using torvane::record::ReadPeFile;
using torvane::record::ReadWholeFile;

std::string g_list;
// What every listed file's version resource gives, file then product.
std::pair<std::string, std::string> g_versions;

struct Listed {
  std::string digest;
  std::string path;
  std::string bytes;
};

// The listed files with their bytes; a file that cannot be read, or is no
// PE file, fails the test that asked for it, which then has no files to
// take apart.
std::vector<Listed> ListedFiles() {
  std::vector<Listed> files;
  std::string text, error;
  if (!ReadWholeFile(g_list, text, error)) {
    ADD_FAILURE() << g_list << ": " << error;
    return files;
  }
  std::istringstream list(text);
  for (std::string line; std::getline(list, line);) {
    const std::size_t gap = line.find("  ");
    if (gap == std::string::npos)
      continue;
    Listed file{line.substr(0, gap), line.substr(gap + 2), {}};
    if (!ReadWholeFile(file.path, file.bytes, error)) {
      ADD_FAILURE() << file.path << ": " << error;
      return {};
    }
    if (const PeFile pe = ReadPeFile(file.bytes); pe.kind != PeFile::Kind::kPe) {
      ADD_FAILURE() << file.path << ": " << file.bytes.size() << " bytes, not a PE file "
                    << pe.problem;
      return {};
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::uint32_t Little(const std::string &bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void PutLittle(std::string &bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

TEST(PeFile, RealFilesGiveTheirAuthenticodeDigest) {
  const std::vector<Listed> files = ListedFiles();
  ASSERT_GE(files.size(), 2u) << "no PE files listed in " << g_list;
  for (const Listed &file : files) {
    const PeFile pe = ReadPeFile(file.bytes);
    EXPECT_EQ(pe.kind, PeFile::Kind::kPe) << file.path << ": " << pe.problem;
    EXPECT_EQ(pe.authenticodeSha256.value_or("none"), file.digest) << file.path;
    EXPECT_TRUE(pe.certificates.empty()) << file.path;
    EXPECT_FALSE(pe.certificateTable) << file.path;
    EXPECT_EQ(pe.fileVersion.value_or(pe.versionsMissing), g_versions.first) << file.path;
    EXPECT_EQ(pe.productVersion.value_or(pe.versionsMissing), g_versions.second) << file.path;
  }
}

// Signing pads the file to 8 bytes, appends the certificate table, points
// the fifth data directory at it and sets the checksum: the digest stays.
TEST(PeFile, ASignatureLeavesTheDigestAndIsFound) {
  for (const Listed &file : ListedFiles()) {
    std::string signed_ = file.bytes;
    signed_.append((8 - signed_.size() % 8) % 8, '\0');
    const std::size_t tableAt = signed_.size();
    const std::string payload = "\x30\x82 stands in for PKCS #7 signed data";
    std::string entry(8, '\0');
    PutLittle(entry, 0, static_cast<std::uint32_t>(8 + payload.size()));
    entry[4] = 0x00;
    entry[5] = 0x02; // revision 2.0
    entry[6] = 0x02; // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    const std::string table = entry + payload + std::string(3, '\0');
    signed_ += table;
    const std::size_t optional = Little(signed_, 60) + 24;
    const bool pe32 = static_cast<unsigned char>(signed_[optional]) == 0x0B &&
                      static_cast<unsigned char>(signed_[optional + 1]) == 0x01;
    const std::size_t directory = optional + (pe32 ? 96 : 112) + 4 * 8;
    PutLittle(signed_, directory, static_cast<std::uint32_t>(tableAt));
    PutLittle(signed_, directory + 4, static_cast<std::uint32_t>(table.size()));
    PutLittle(signed_, optional + 64, 0x12345678);

    const PeFile pe = ReadPeFile(signed_);
    EXPECT_EQ(pe.kind, PeFile::Kind::kPe) << file.path << ": " << pe.problem;
    EXPECT_EQ(pe.authenticodeSha256.value_or("none"), file.digest) << file.path;
    EXPECT_EQ(pe.certificates, table) << file.path;
    EXPECT_TRUE(pe.certificateTable) << file.path;
    EXPECT_EQ(FirstSignature(pe.certificates).value_or("none"), payload) << file.path;

    // A byte changed outside what the digest leaves out changes it.
    std::string changed = signed_;
    changed[0x50] ^= 1;
    EXPECT_NE(ReadPeFile(changed).authenticodeSha256, pe.authenticodeSha256) << file.path;

    // Cut inside its certificate table, the file is no longer well formed.
    const PeFile cut = ReadPeFile(signed_.substr(0, signed_.size() - 5));
    EXPECT_EQ(cut.kind, PeFile::Kind::kMalformed) << file.path;
    EXPECT_FALSE(cut.authenticodeSha256) << file.path;
    EXPECT_TRUE(cut.certificateTable) << file.path;
  }
}

// A file whose size is no multiple of 8 is hashed as if padded with zeros
// to one, as signing pads it before it appends the certificate table.
TEST(PeFile, PaddedToEightBytes) {
  for (const Listed &file : ListedFiles()) {
    std::string aligned = file.bytes;
    aligned.append((8 - aligned.size() % 8) % 8, '\0');
    const auto padded = ReadPeFile(aligned + std::string(8, '\0')).authenticodeSha256;
    ASSERT_TRUE(padded) << file.path;
    for (std::size_t extra = 1; extra < 8; ++extra)
      EXPECT_EQ(ReadPeFile(aligned + std::string(extra, '\0')).authenticodeSha256, padded)
          << file.path << " and " << extra << " bytes";
    EXPECT_NE(ReadPeFile(aligned + "\1").authenticodeSha256, padded) << file.path;
  }
}

// Every length a real file can be cut to within its headers: never a read
// past the end (the sanitizers' builds and the fuzz target see to that),
// never "not a PE file", never a digest of headers that are not all there.
TEST(PeFile, EveryCutWithinTheHeaders) {
  for (const Listed &file : ListedFiles()) {
    const std::size_t headers = Little(file.bytes, 60) + 24 + 96 + 16 * 8;
    for (std::size_t size = 2; size < headers && size < file.bytes.size(); ++size) {
      const PeFile pe = ReadPeFile(file.bytes.substr(0, size));
      ASSERT_EQ(pe.kind, PeFile::Kind::kMalformed) << file.path << " cut to " << size;
      ASSERT_FALSE(pe.authenticodeSha256) << file.path << " cut to " << size;
      ASSERT_FALSE(pe.problem.empty());
    }
  }
}

// A header that is 64 bytes of MZ with e_lfanew at 60, then what follows.
std::string Headers(std::uint32_t lfanew, const std::string &rest) {
  std::string bytes = "MZ" + std::string(62, '\0');
  PutLittle(bytes, 60, lfanew);
  return bytes + rest;
}

std::string Pe(std::uint16_t magic, std::uint32_t directories, std::uint16_t optionalSize) {
  std::string coff(20, '\0');
  coff[16] = static_cast<char>(optionalSize & 0xFF);
  coff[17] = static_cast<char>(optionalSize >> 8);
  std::string optional(optionalSize, '\0');
  optional[0] = static_cast<char>(magic & 0xFF);
  optional[1] = static_cast<char>(magic >> 8);
  if (optional.size() >= 96)
    PutLittle(optional, magic == 0x10B ? 92 : 108, directories);
  return Headers(64, std::string("PE\0\0", 4) + coff + optional);
}

TEST(PeFile, EdgeInputs) {
  struct Case {
    const char *name;
    std::string bytes;
    PeFile::Kind kind;
  };
  std::string tableOutside = Pe(0x10B, 16, 224);
  PutLittle(tableOutside, 64 + 24 + 96 + 32, 0x400);
  PutLittle(tableOutside, 64 + 24 + 96 + 36, 16);
  std::string tableInHeaders = Pe(0x10B, 16, 224);
  PutLittle(tableInHeaders, 64 + 24 + 96 + 32, 8);
  PutLittle(tableInHeaders, 64 + 24 + 96 + 36, 16);
  std::string hugeLfanew = Headers(0xFFFFFFF0u, "");
  const Case cases[] = {
      {"empty", "", PeFile::Kind::kNotPe},
      {"an ELF file",
       "\x7F"
       "ELF\x02\x01\x01",
       PeFile::Kind::kNotPe},
      {"MZ alone", "MZ", PeFile::Kind::kMalformed},
      {"a DOS header without a PE header", Headers(64, "no PE header here"), PeFile::Kind::kNotPe},
      {"e_lfanew past the end", Headers(64, ""), PeFile::Kind::kMalformed},
      {"e_lfanew near 4 GiB", hugeLfanew, PeFile::Kind::kMalformed},
      {"88 bytes: MZ, PE and a COFF header",
       Headers(64, std::string("PE\0\0", 4) + std::string(20, '\0')), PeFile::Kind::kMalformed},
      {"neither PE32 nor PE32+", Pe(0x107, 16, 224), PeFile::Kind::kMalformed},
      {"four data directories", Pe(0x10B, 4, 224), PeFile::Kind::kMalformed},
      {"an optional header too short for its directories", Pe(0x20B, 16, 120),
       PeFile::Kind::kMalformed},
      {"a certificate table past the end", tableOutside, PeFile::Kind::kMalformed},
      {"a certificate table inside the headers", tableInHeaders, PeFile::Kind::kMalformed},
      {"PE32, no certificate table", Pe(0x10B, 16, 224), PeFile::Kind::kPe},
      {"PE32+, no certificate table", Pe(0x20B, 16, 240), PeFile::Kind::kPe},
  };
  for (const Case &c : cases) {
    const PeFile pe = ReadPeFile(c.bytes);
    EXPECT_EQ(pe.kind, c.kind) << c.name << ": " << pe.problem;
    EXPECT_EQ(pe.authenticodeSha256.has_value(), c.kind == PeFile::Kind::kPe) << c.name;
    EXPECT_EQ(pe.problem.empty(), c.kind != PeFile::Kind::kMalformed) << c.name;
  }
}

// A PE32 file of one section, at RVA 0x1000 and file offset 0x200, that
// holds its resources: type 16 (RT_VERSION), then id 1, then a language,
// each a directory of one entry, then the data entry and the version
// resource, file version 1.2.3.4 and product version 5.6.7.8.
constexpr std::size_t kResources = 0x200, kTypes = kResources, kNames = kResources + 0x30,
                      kLanguages = kResources + 0x60, kDataEntry = kResources + 0x90,
                      kVersionInfo = kResources + 0xA0;
constexpr std::uint32_t kDirectory = 0x80000000;

// A resource directory's header at at: named entries, then entries by id.
void PutDirectory(std::string &bytes, std::size_t at, std::uint16_t named, std::uint16_t ids) {
  bytes[at + 12] = static_cast<char>(named);
  bytes[at + 14] = static_cast<char>(ids);
}

void PutEntry(std::string &bytes, std::size_t at, std::uint32_t id, std::uint32_t offset) {
  PutLittle(bytes, at, id);
  PutLittle(bytes, at + 4, offset);
}

std::string VersionedPe() {
  std::string bytes = Pe(0x10B, 16, 224);
  const std::size_t header = 64, optional = header + 24, section = optional + 224;
  bytes[header + 6] = 1; // one section
  PutLittle(bytes, optional + 96 + 2 * 8, 0x1000);
  bytes.resize(kResources + 0x100, '\0');
  PutLittle(bytes, section + 8, 0x100);
  PutLittle(bytes, section + 12, 0x1000);
  PutLittle(bytes, section + 16, 0x100);
  PutLittle(bytes, section + 20, kResources);
  PutDirectory(bytes, kTypes, 0, 1);
  PutEntry(bytes, kTypes + 16, 16, kDirectory | (kNames - kResources));
  PutDirectory(bytes, kNames, 0, 1);
  PutEntry(bytes, kNames + 16, 1, kDirectory | (kLanguages - kResources));
  PutDirectory(bytes, kLanguages, 0, 1);
  PutEntry(bytes, kLanguages + 16, 0x409, kDataEntry - kResources);
  PutLittle(bytes, kDataEntry, 0x1000 + (kVersionInfo - kResources));
  PutLittle(bytes, kDataEntry + 4, 92);
  PutLittle(bytes, kVersionInfo + 40, 0xFEEF04BD);
  PutLittle(bytes, kVersionInfo + 48, 1 << 16 | 2);
  PutLittle(bytes, kVersionInfo + 52, 3 << 16 | 4);
  PutLittle(bytes, kVersionInfo + 56, 5 << 16 | 6);
  PutLittle(bytes, kVersionInfo + 60, 7 << 16 | 8);
  return bytes;
}

// The walk down the resource directories to the version resource, and what
// stops it: an entry of the wrong kind, one that is not there, a named
// entry, one past the count, data outside the file's sections.
TEST(PeFile, TheVersionResourceByItsDirectories) {
  struct Case {
    const char *name;
    std::string bytes;
    const char *missing; // versionsMissing; null where 1.2.3.4 and 5.6.7.8 are read
  };
  std::vector<Case> cases;
  const auto changed = [&cases](const char *name, const char *missing, auto change) {
    std::string bytes = VersionedPe();
    change(bytes);
    cases.push_back({name, bytes, missing});
  };
  const char *none = "no version resource";
  const char *noFixedPart = "a version resource without its fixed part";
  changed("the version resource", nullptr, [](std::string &) {});
  changed("the type's entry a leaf", none,
          [](std::string &b) { PutEntry(b, kTypes + 16, 16, kNames - kResources); });
  changed("the language's entry a directory", none, [](std::string &b) {
    PutEntry(b, kLanguages + 16, 0x409, kDirectory | (kDataEntry - kResources));
  });
  changed("no type 16", none,
          [](std::string &b) { PutEntry(b, kTypes + 16, 3, kDirectory | (kNames - kResources)); });
  // An entry counted among the named is no id, whatever it holds.
  changed("a named entry before the ids", nullptr, [](std::string &b) {
    PutDirectory(b, kTypes, 1, 1);
    PutEntry(b, kTypes + 16, 16, kDirectory | (kDataEntry - kResources));
    PutEntry(b, kTypes + 24, 16, kDirectory | (kNames - kResources));
  });
  changed("type 16 after the last entry counted", none, [](std::string &b) {
    PutEntry(b, kTypes + 16, 3, kDirectory | (kDataEntry - kResources));
    PutEntry(b, kTypes + 24, 16, kDirectory | (kNames - kResources));
  });
  changed("more entries counted than the file holds", none, [](std::string &b) {
    PutDirectory(b, kTypes, 0, 3);
    PutEntry(b, kTypes + 16, 3, kDirectory | (kDataEntry - kResources));
    b.resize(kTypes + 24);
  });
  changed("the data outside every section", noFixedPart,
          [](std::string &b) { PutLittle(b, kDataEntry, 0x3000); });
  changed("the data just past its section", noFixedPart, [](std::string &b) {
    b.resize(kResources + 0x200, '\0');
    b.replace(kResources + 0x100, 92, b, kVersionInfo, 92);
    PutLittle(b, kDataEntry, 0x1100);
  });
  changed("a resource too short for its fixed part", noFixedPart,
          [](std::string &b) { PutLittle(b, kDataEntry + 4, 91); });
  changed("no signature on the fixed part", noFixedPart,
          [](std::string &b) { PutLittle(b, kVersionInfo + 40, 0xFEEF04BC); });
  for (const Case &c : cases) {
    const PeFile pe = ReadPeFile(c.bytes);
    ASSERT_EQ(pe.kind, PeFile::Kind::kPe) << c.name << ": " << pe.problem;
    EXPECT_EQ(pe.versionsMissing, c.missing ? c.missing : "") << c.name;
    EXPECT_EQ(pe.fileVersion.value_or("none"), c.missing ? "none" : "1.2.3.4") << c.name;
    EXPECT_EQ(pe.productVersion.value_or("none"), c.missing ? "none" : "5.6.7.8") << c.name;
  }
}

TEST(PeFile, FirstSignatureOfATable) {
  const std::string data = "signed data";
  std::string table(8, '\0');
  PutLittle(table, 0, static_cast<std::uint32_t>(8 + data.size()));
  table[5] = 0x02;
  table[6] = 0x02;
  table += data;
  EXPECT_EQ(FirstSignature(table).value_or("none"), data);
  EXPECT_FALSE(FirstSignature(table.substr(0, 7)));
  EXPECT_FALSE(FirstSignature(table.substr(0, table.size() - 1))); // length past the end
  std::string x509 = table;
  x509[6] = 0x01; // WIN_CERT_TYPE_X509
  EXPECT_FALSE(FirstSignature(x509));
  std::string tooShort = table;
  PutLittle(tooShort, 0, 4);
  EXPECT_FALSE(FirstSignature(tooShort));
}

} // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: pe_file_test LIST FILE-VERSION PRODUCT-VERSION\n");
    return 2;
  }
  // The arguments as UTF-8, whatever the code page; they come after any of
  // GoogleTest's own options, which the wide command line still holds.
  const std::vector<std::string> arguments = torvane::system::ProgramArguments(argc, argv);
  g_list = arguments.end()[-3];
  g_versions = {arguments.end()[-2], arguments.end()[-1]};
  return RUN_ALL_TESTS();
}
