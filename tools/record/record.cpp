#include "tools/record/record.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "interface/version.h"
#include "platform/host.h"
#include "tools/exports.h"
#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/places.h"
#include "tools/record/version_resource.h"

namespace torvane::record {

HashedFile HashFile(const std::string &path) {
  HashedFile hashed;
  std::string bytes, error;
  if (!ReadWholeFile(path, bytes, error)) {
    hashed.readError = error;
    return hashed;
  }
  hashed.size = bytes.size();
  hashed.sha256 = Sha256Hex(bytes);
  hashed.pe = ReadPeFile(bytes);
  return hashed;
}

std::string CompareHashes(const HashedFile &before, const HashedFile &after) {
  if (before.readError)
    return "the file could not be read before the check: " + *before.readError;
  if (after.readError)
    return "the file could not be read after the check: " + *after.readError;
  if (!before.sha256 || !after.sha256)
    return "the system could not compute SHA-256";
  if (*before.sha256 != *after.sha256 || before.size != after.size)
    return "the file changed during the check: SHA-256 " + *before.sha256 + " (" +
           std::to_string(before.size) + " bytes) before, " + *after.sha256 + " (" +
           std::to_string(after.size) + " bytes) after";
  return {};
}

std::optional<std::string> NewRecordId() {
  std::optional<std::string> bytes = RandomBytes(16);
  if (!bytes)
    return std::nullopt;
  (*bytes)[6] = static_cast<char>(((*bytes)[6] & 0x0F) | 0x40);
  (*bytes)[8] = static_cast<char>(((*bytes)[8] & 0x3F) | 0x80);
  const std::string hex = Hex(*bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string UtcText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  char text[32] = "";
  if (const std::tm *utc = std::gmtime(&seconds))
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::optional<std::string> CodeText(const std::optional<std::uint32_t> &code) {
  if (!code)
    return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(*code));
  return std::string(text);
}

std::size_t FailedChecks(const Record &record) {
  return static_cast<std::size_t>(
      std::count_if(record.checks.begin(), record.checks.end(),
                    [](const tools::CheckOutcome &check) { return !check.passed; }));
}

bool Passes(const Record &record) { return FailedChecks(record) == 0; }

namespace {

constexpr const char *kNotGiven = "the system did not give it";

void Machine(Record &record, const MachineFacts &machineFacts) {
  record.machine = machineFacts;
  const MachineFacts &machine = record.machine;
  for (const auto &[field, fact] : {std::pair{"machine.name", &machine.name},
                                    {"machine.os.name", &machine.osName},
                                    {"machine.os.version", &machine.osVersion},
                                    {"machine.os.build", &machine.osBuild},
                                    {"machine.architecture", &machine.architecture},
                                    {"user", &machine.account}})
    if (!*fact)
      record.reasons[field] = kNotGiven;
}

void Tool(Record &record) {
  record.tool.version = TORVANE_RELEASE;
  record.tool.platform = kPlatformName;
  record.tool.path = platform::ProgramPath();
  const HashedFile tool = HashFile(record.tool.path);
  record.tool.sha256 = tool.sha256;
  if (!tool.sha256)
    record.reasons["tool.sha256"] = tool.readError
                                        ? "the file could not be read: " + *tool.readError
                                        : "the system could not compute SHA-256";
}

// Why the file's own facts are missing, where they all are: it was not
// read, or not hashed.
std::string Unhashed(const HashedFile &hashed) {
  return hashed.readError ? "the file could not be read: " + *hashed.readError
                          : "the system could not compute SHA-256";
}

// The digest the bill is searched for, or why there is none.
std::optional<std::string> PeFacts(Record &record, const std::string &path,
                                   const HashedFile &hashed) {
  Record::Library &library = record.library;
  auto &reasons = record.reasons;
  const PeFile &pe = hashed.pe;
  std::string notPe;
  if (hashed.readError)
    notPe = Unhashed(hashed);
  else if (pe.kind == PeFile::Kind::kNotPe)
    notPe = "not a PE file";
  else if (pe.kind == PeFile::Kind::kMalformed)
    notPe = "malformed PE headers: " + pe.problem;
  library.authenticodeSha256 = pe.authenticodeSha256;
  if (!pe.authenticodeSha256)
    reasons["library.authenticode_sha256"] =
        notPe.empty() ? "the system could not compute SHA-256" : notPe;
  if (notPe.empty()) {
    const FileVersions versions = ReadFileVersions(path);
    library.fileVersion = versions.file;
    library.productVersion = versions.product;
    notPe = versions.missing;
  }
  if (!library.fileVersion)
    reasons["library.file_version"] = reasons["library.product_version"] = notPe;
  return pe.kind == PeFile::Kind::kPe      ? library.authenticodeSha256
         : pe.kind == PeFile::Kind::kNotPe ? library.sha256
                                           : std::nullopt;
}

void Signature(Record &record, const std::string &path, const HashedFile &hashed) {
  SignatureFacts &signature = record.library.signature;
  // A file that could not be read is not judged: what the system said of it
  // would not be said of the file hashed.
  if (hashed.readError && kSystemJudgesSignatures) {
    signature.status = "error";
    signature.message = "the file could not be read: " + *hashed.readError;
    return;
  }
  signature = DescribeSignature(path, hashed.pe);
}

void Listing(Record &record, const std::optional<std::string> &digest, bool authenticode,
             const std::optional<Bill> &bill) {
  Record::Library &library = record.library;
  auto &reasons = record.reasons;
  if (!bill) {
    reasons["library.release.sbom"] = "no bill of materials was found";
    reasons["library.release.listed"] = "not compared: no bill of materials";
    return;
  }
  library.sbom = bill->path;
  if (!digest) {
    const std::string &why =
        reasons[library.authenticodeSha256 || library.sha256 ? "library.authenticode_sha256"
                                                             : "library.sha256"];
    reasons["library.release.listed"] = "not compared: no digest of the file (" + why + ")";
    return;
  }
  const Bill::File *file = FindByDigest(*bill, *digest, authenticode);
  library.listed = file != nullptr;
  if (file != nullptr)
    library.releaseName = file->name;
}

void Exported(Record &record, const std::string &path) {
  std::string error;
  const platform::SharedLibrary loaded(path, error);
  tools::Exports exports;
  const char *missing = loaded ? tools::ResolveExports(loaded, exports) : nullptr;
  if (loaded && missing == nullptr) {
    record.library.interfaceVersion = exports.getVersion();
    record.library.plcId = exports.getPlcId();
    return;
  }
  const std::string why = loaded ? std::string("the library has no export ") + missing
                                 : "the library could not be loaded: " + error;
  record.reasons["library.interface_version"] = record.reasons["library.plc_id"] = why;
}

} // namespace

Record MakeRecord(const std::string &path, const HashedFile &hashed, const MachineFacts &machine,
                  std::chrono::system_clock::time_point start, double durationSeconds,
                  const std::vector<tools::CheckOutcome> &checks, const std::optional<Bill> &bill) {
  Record record;
  record.id = NewRecordId();
  if (!record.id)
    record.reasons["id"] = "the system gave no random bytes";
  record.start = start;
  record.durationSeconds = durationSeconds;
  record.checks = checks;
  Machine(record, machine);
  Tool(record);
  Record::Library &library = record.library;
  library.path = platform::FullPath(path);
  if (!hashed.readError) {
    library.size = hashed.size;
    library.sha256 = hashed.sha256;
  } else {
    record.reasons["library.size"] = Unhashed(hashed);
  }
  if (!library.sha256)
    record.reasons["library.sha256"] = Unhashed(hashed);
  const std::optional<std::string> digest = PeFacts(record, path, hashed);
  Exported(record, path);
  Signature(record, path, hashed);
  Listing(record, digest, hashed.pe.kind == PeFile::Kind::kPe, bill);
  return record;
}

} // namespace torvane::record
