/*
 * Turns the facts gathered around one check of a library into a record, and puts into words
 * whether the result qualifies. MakeRecord fills the record in steps: machine, tool, library, then
 * the comparison with the bill of materials, which reads the digests, signatures and reasons that
 * earlier steps left. Where a step finds a fact missing, it stores the cause in record.reasons
 * under the field's dotted name. The verdict functions work from the finished record alone and
 * answer with an optional bool, empty where nothing was compared. The hash comparisons and the UTC
 * conversions stand apart and keep no state.
 */
#include "tools/record/record.h"

#include <algorithm>
#include <cstdio>

#include "interface/version.h"
#include "tools/exports.h"
#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/places.h"
#include "tools/system/host.h"

namespace torvane::record {

// Size, digest and PE facts come from one read of the file, so they describe the same bytes even
// if the file changes meanwhile. After a failed read only readError is set.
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

// An empty answer means the same bytes before and after. The tests run in this order because the
// later ones dereference digests, and because a failed read is a more exact reason than a missing
// digest.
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

// Compares what FileIdentity gives for each path, not the paths' text, since one file can be
// reached by several paths. Empty means the same file, or no library to compare; an identity that
// cannot be had counts as a problem.
std::string CompareLoaded(const system::SharedLibrary *library, const std::string &path) {
  std::string loaded, hashed;
  // A file that does not load fails the first check; nothing to compare.
  if (library == nullptr)
    return {};
  const std::string mapped = library->FileName();
  if (!FileIdentity(mapped, loaded) || !FileIdentity(path, hashed))
    return "the file the loader mapped, " + mapped + ", could not be told from the file hashed";
  if (loaded != hashed)
    return "the loader mapped " + mapped + ", not the file hashed";
  return {};
}

std::optional<std::string> NewRecordId() {
  // Sixteen random bytes made a version 4 UUID: the high half of byte 6 becomes 4 and the top two
  // bits of byte 8 become 10, so 0xAB turns into 0x4B and 0xFF into 0xBF.
  std::optional<std::string> bytes = RandomBytes(16);
  if (!bytes)
    return std::nullopt;
  (*bytes)[6] = static_cast<char>(((*bytes)[6] & 0x0F) | 0x40);
  (*bytes)[8] = static_cast<char>(((*bytes)[8] & 0x3F) | 0x80);
  const std::string hex = Hex(*bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

namespace {

// The proleptic Gregorian calendar by days since 1970-01-01, both ways
// (H. Hinnant's algorithms): C++17 has no calendar, and 32-bit Windows'
// time_t ends in 2038.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day is the last day of its year and shifts no
  // month after it; January and February belong to the year before.
  year -= month <= 2;
  // Division rounds toward zero, so a negative year is moved down first: year -1 falls in era -1,
  // not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0: April, 1, gives 155 /
  // 5 = 31.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. For
  // 2000-03-01 the era is 5 and the day in it 0: 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};
// The inverse of DaysFromCivil, through the same eras and March years; a change to one has to be
// matched in the other.
Civil CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399; undivided by these terms it would give 400.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // The month counted from March: day 31 of the year gives 157 / 153 = 1, April, and the day below
  // is 31 - 31 + 1 = 1.
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February go back to the civil year that follows their March year.
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month,
          dayOfYear - (153 * shifted + 2) / 5 + 1};
}

} // namespace

std::string UtcText(std::chrono::system_clock::time_point time) {
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Rounds down for times before 1970 too: second -1 gives day -1 and 86399 seconds into it,
  // 1969-12-31T23:59:59Z. Plain division would give day 0 and a negative remainder.
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const auto inDay = static_cast<unsigned>(seconds - days * 86400);
  const Civil date = CivilFromDays(days);
  // The text has four digits for the year, so a time outside 0 to 9999 gives an empty string.
  if (date.year < 0 || date.year > 9999)
    return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<unsigned>(date.year), date.month, date.day, inDay / 3600 % 24,
                inDay / 60 % 60, inDay % 60);
  return text;
}

// Seconds since 1970 for a time in UTC, or nothing where the text has another form or names no
// real date. A fraction is checked but dropped: "1970-01-01T00:00:01.9Z" gives 1.
std::optional<std::int64_t> UtcSeconds(const std::string &text) {
  // "YYYY-MM-DDTHH:MM:SS", then "Z", or a fraction of 1 to 9 digits and "Z".
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // At least 20 characters, which also keeps the loop below inside text.
  if (text.size() < shape.size() + 1 || text.back() != 'Z')
    return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !digit(text[i]) : text[i] != shape[i])
      return std::nullopt;
  // The count includes the point: ".5" is 2 and ".123456789" is 10, while a bare "." is 1 and
  // refused.
  const std::size_t fraction = text.size() - shape.size() - 1;
  if (fraction > 0 && (fraction < 2 || fraction > 10 || text[shape.size()] != '.' ||
                       !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(shape.size()) + 1,
                                    text.end() - 1, digit)))
    return std::nullopt;
  // std::stoi cannot throw here: the shape test has left digits at these positions, four at most.
  const auto number = [&text](std::size_t at, std::size_t length) {
    return std::stoi(text.substr(at, length));
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is tested first, as it indexes kDays. February 29 passes the table and is then held
  // to leap years. Second 60, a leap second, is let through and counts as the first second of the
  // next minute.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

// The code as eight hex digits, zero-filled: 5 gives "0x00000005".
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

// A record without checks passes as well, since none failed.
bool Passes(const Record &record) { return FailedChecks(record) == 0; }

namespace {

// False where the library was not compared; callers that must tell that case apart look at match
// themselves.
bool LibraryReleased(const Record::Library &library) {
  return library.match && Released(*library.match, library.signature.status, library.releaseSigner);
}

} // namespace

// Three answers: false once a check failed, with or without a bill; nothing where the library was
// not compared; otherwise true if both the library and the tool are the release's. A tool whose
// listing is unknown counts as not listed.
std::optional<bool> ReleasedFiles(const Record &record) {
  if (!Passes(record))
    return false;
  if (!record.library.match)
    return std::nullopt;
  return LibraryReleased(record.library) && record.tool.listed == true;
}

// Nothing unless the host's copy is marked pending restart. The text names who may change the
// staged file, joined by "; ", because its bytes are what the host will load.
std::optional<std::string> PendingRestart(const Record &record) {
  const std::optional<Record::PlacedCopy> &host = record.hostCopy;
  if (!host || host->placement != "pending restart")
    return std::nullopt;
  std::string writers;
  for (const std::string &writer : host->stagedWriters.value_or(std::vector<std::string>()))
    writers += (writers.empty() ? "" : "; ") + writer;
  return "the host's copy is pending restart: " + host->path +
         " is replaced at the next restart by " + host->staged.value_or("a staged file") +
         ", whose bytes then are what the host loads (" +
         (writers.empty() ? std::string("no one else may change it or its folder")
                          : "others may change it: " + writers) +
         "); a check after the restart qualifies it";
}

std::optional<bool> Qualified(const Record &record) {
  const std::optional<bool> released = ReleasedFiles(record);
  // An empty released also differs from false, so a pending restart turns both "released" and "not
  // compared" into false. A result already false needs no second reason.
  if (released != false && PendingRestart(record))
    return false;
  return released;
}

// For a file whose code matched a bill that names a signer, while the file itself did not.
std::string SignedDifferently(const SignatureFacts &signature, const std::string &releaseSigner) {
  if (signature.status == "unsigned")
    return "the released code, unsigned (the released file is signed by the certificate " +
           releaseSigner + ")";
  // An unnamed signer leaves signerSha256 empty, which equals no releaseSigner, so the last
  // wording below is then chosen.
  const std::string signer = signature.signerSha256
                                 ? "the certificate " + *signature.signerSha256 +
                                       (signature.signer ? " (" + *signature.signer + ")" : "")
                                 : "a certificate the system does not name";
  // A signature nested in the released file's keeps its first signer.
  return "the released code, signed differently (not the same file as released): by " + signer +
         (signature.signerSha256 == releaseSigner
              ? " with a signature that is not the released file's (another nested, or "
                "its own replaced)"
              : ", not the release's signer " + releaseSigner);
}

namespace {

// How a file stands to the bill, matched so ("file", "code" or "none"),
// with its signature, against a bill whose signer (if any) is
// releaseSigner.
std::string ListingWords(const std::string &match, const SignatureFacts &signature,
                         const std::optional<std::string> &releaseSigner) {
  if (match == "file")
    return "the released file";
  if (match != "code")
    return "not a file of the release";
  // With a signer in the bill the text can say how the signatures differ; an unsigned build's bill
  // leaves only whether the signature at hand is valid.
  if (releaseSigner)
    return SignedDifferently(signature, *releaseSigner);
  return std::string("the released code, signed differently (not the same file as released), ") +
         (Released(match, signature.status, releaseSigner) ? "under a valid signature"
                                                           : "and not validly signed");
}

// Why the tool that made the record is not the release's: a record is only
// as sound as the tool that made it.
std::string ToolWords(const Record &record) {
  const Record::Tool &tool = record.tool;
  const std::string what = "the tool that checked it, " + tool.path + ", is not the release's: ";
  // Without a match there is nothing to describe, so the cause that Listing stored under
  // "tool.match" is given instead.
  if (!tool.match) {
    const auto why = record.reasons.find("tool.match");
    return what + (why != record.reasons.end() ? why->second : "not compared");
  }
  // The tool keeps its signature in three separate fields; they are put together again so that it
  // gets the same wording as the library.
  SignatureFacts signature;
  signature.status = tool.signatureStatus;
  signature.signerSha256 = tool.signerSha256;
  signature.signer = tool.signer;
  return what + ListingWords(*tool.match, signature, record.library.releaseSigner);
}

} // namespace

// The verdict and its first cause in one line. The branches follow the order in which Qualified
// decides, a failed contract before a pending restart before the files, so that the cause given is
// the one that settled it.
std::string QualificationWords(const Record &record) {
  const std::optional<bool> qualified = Qualified(record);
  const std::optional<std::string> &match = record.library.match;
  if (!qualified)
    return "NOT COMPARED with a release: " + (record.library.sbom
                                                  ? std::string("no digest of the file")
                                                  : std::string("no bill of materials"));
  std::string words = *qualified ? "QUALIFIED: " : "NOT QUALIFIED: ";
  if (!Passes(record))
    words += "its contract does not hold here";
  else if (const std::optional<std::string> pending = PendingRestart(record))
    return words + *pending;
  else if (!match)
    words += "not a file of the release";
  else if (!*qualified && LibraryReleased(record.library))
    return words + ToolWords(record);
  else
    words += ListingWords(*match, record.library.signature, record.library.releaseSigner);
  // Set where the file or its code was found in the bill, so a file that fails its contract is
  // still named. The two branches that return above leave this out.
  if (record.library.releaseName)
    words += " (" + *record.library.releaseName + " of " +
             record.library.releaseVersion.value_or("a release") + ")";
  return words;
}

namespace {

constexpr const char *kNotGiven = "the system did not give it";

void Machine(Record &record, const MachineFacts &machineFacts) {
  record.machine = machineFacts;
  // The reasons are taken from the copy in the record, so they match what it holds. The strings
  // are field names in the record and must stay in step with it.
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

// Why the file's own facts are missing, where they all are: it was not
// read, or not hashed.
std::string Unhashed(const HashedFile &hashed) {
  return hashed.readError ? "the file could not be read: " + *hashed.readError
                          : "the system could not compute SHA-256";
}

// Why the file has no PE facts, or empty where it has them.
std::string NotPe(const HashedFile &hashed) {
  // Asked first, because an unread file still has the default kind, kNotPe, and would be called
  // "not a PE file".
  if (hashed.readError)
    return Unhashed(hashed);
  if (hashed.pe.kind == PeFile::Kind::kNotPe)
    return "not a PE file";
  if (hashed.pe.kind == PeFile::Kind::kMalformed)
    return "malformed PE headers: " + hashed.pe.problem;
  return {};
}

// The Authenticode digest of a PE file, or why there is none.
std::optional<std::string> AuthenticodeDigest(const HashedFile &hashed, std::string &why) {
  if (!hashed.pe.authenticodeSha256) {
    // NotPe is empty for a well-formed PE file, which leaves hashing as the step that failed.
    // Where there is a digest, why is left as it was.
    why = NotPe(hashed);
    if (why.empty())
      why = "the system could not compute SHA-256";
  }
  return hashed.pe.authenticodeSha256;
}

SignatureFacts JudgedSignature(const std::string &path, const HashedFile &hashed) {
  // A file that could not be read is not judged: what the system said of it
  // would not be said of the file hashed.
  if (hashed.readError && kSystemJudgesSignatures) {
    SignatureFacts signature;
    signature.status = "error";
    signature.message = "the file could not be read: " + *hashed.readError;
    return signature;
  }
  return DescribeSignature(path, hashed.pe);
}

// The tool's own file, judged as the library's is.
void Tool(Record &record) {
  // Runs before Listing, which needs the tool's digests, its signature status and the reason under
  // "tool.sha256".
  record.tool.version = TORVANE_RELEASE;
  record.tool.platform = kPlatformName;
  record.tool.path = system::ProgramPath();
  const HashedFile tool = HashFile(record.tool.path);
  record.tool.sha256 = tool.sha256;
  if (!tool.sha256)
    record.reasons["tool.sha256"] = Unhashed(tool);
  std::string why;
  record.tool.authenticodeSha256 = AuthenticodeDigest(tool, why);
  if (!record.tool.authenticodeSha256)
    record.reasons["tool.authenticode_sha256"] = why;
  const SignatureFacts signature = JudgedSignature(record.tool.path, tool);
  record.tool.signatureStatus = signature.status;
  record.tool.signerSha256 = signature.signerSha256;
  record.tool.signer = signature.signer;
}

// The PE file's digest and versions, or why there are none.
void PeFacts(Record &record, const HashedFile &hashed) {
  Record::Library &library = record.library;
  auto &reasons = record.reasons;
  std::string why;
  library.authenticodeSha256 = AuthenticodeDigest(hashed, why);
  if (!library.authenticodeSha256)
    reasons["library.authenticode_sha256"] = why;
  // Starts as the reason against the whole file; for a PE file it then takes the reason its
  // version resource gave, empty where versions were read.
  std::string notPe = NotPe(hashed);
  if (notPe.empty()) {
    library.fileVersion = hashed.pe.fileVersion;
    library.productVersion = hashed.pe.productVersion;
    notPe = hashed.pe.versionsMissing;
  }
  // ReadVersions sets both versions or neither, so testing one is enough.
  if (!library.fileVersion)
    reasons["library.file_version"] = reasons["library.product_version"] = notPe;
}

// The file against the bill: by its SHA-256 first (the released file),
// then, for a PE file, by its Authenticode digest (the released code,
// signed differently); the tool, the same way, against the bill's entry
// for it.
void Listing(Record &record, bool pe, const std::optional<Bill> &bill) {
  Record::Library &library = record.library;
  auto &reasons = record.reasons;
  if (!bill) {
    for (const char *field :
         {"library.release.sbom", "library.release.sbom_sha256", "library.release.version",
          "library.release.commit", "library.release.platform", "library.release.signer_sha256"})
      reasons[field] = "no bill of materials was found";
    reasons["library.release.listed"] = reasons["library.release.match"] = reasons["tool.listed"] =
        reasons["tool.match"] = "not compared: no bill of materials";
    return;
  }
  library.sbom = bill->path;
  library.sbomSha256 = bill->sha256;
  library.releaseVersion = bill->version;
  library.releaseCommit = bill->commit;
  library.releasePlatform = bill->platform;
  library.releaseSigner = bill->signerSha256;
  if (!library.releaseSigner)
    reasons["library.release.signer_sha256"] =
        "the bill is an unsigned build's: it names no signer";
  for (const auto &[field, fact] : {std::pair{"library.release.sbom_sha256", &library.sbomSha256},
                                    {"library.release.version", &library.releaseVersion},
                                    {"library.release.commit", &library.releaseCommit},
                                    {"library.release.platform", &library.releasePlatform}})
    if (!*fact)
      reasons[field] = "the bill of materials does not give it";
  // The tool is compared before the library's missing digest can end the function, so its result
  // does not depend on the library's.
  if (record.tool.sha256) {
    record.tool.match = ToolMatch(*bill, record.tool.sha256, record.tool.authenticodeSha256);
    record.tool.listed =
        Released(*record.tool.match, record.tool.signatureStatus, bill->signerSha256);
  } else {
    reasons["tool.listed"] = reasons["tool.match"] = "not compared: " + reasons["tool.sha256"];
  }
  if (!library.sha256) {
    reasons["library.release.listed"] = reasons["library.release.match"] =
        "not compared: no digest of the file (" + reasons["library.sha256"] + ")";
    return;
  }
  const Bill::File *file = FindByDigest(*bill, *library.sha256, false);
  // Looked for only when the exact file is not in the bill, so "file" wins over "code".
  const Bill::File *code = file == nullptr && pe && library.authenticodeSha256
                               ? FindByDigest(*bill, *library.authenticodeSha256, true)
                               : nullptr;
  // True for the exact file alone: the released code under another signature has match "code" and
  // is not listed.
  library.listed = file != nullptr;
  library.match = file ? "file" : code ? "code" : "none";
  if (file != nullptr || code != nullptr)
    library.releaseName = (file ? file : code)->name;
}

// A reason in notLoaded keeps the library from being loaded here and stands for all three facts.
void Exported(Record &record, const tools::LibraryLoader &load, const std::string &notLoaded) {
  if (!notLoaded.empty()) {
    record.reasons["library.interface_version"] = record.reasons["library.plc_id"] =
        record.reasons["library.loaded_path"] = notLoaded;
    return;
  }
  std::string error;
  // Held until the function returns, because the functions in exports belong to the library and
  // are called while it is loaded.
  const std::unique_ptr<system::SharedLibrary> loaded = load(error);
  if (loaded)
    record.library.loadedPath = loaded->FileName();
  else
    record.reasons["library.loaded_path"] = "the library could not be loaded: " + error;
  tools::Exports exports;
  // The name of the first export not found, or null. It is null without a library too, so loaded
  // is tested along with it.
  const char *missing = loaded ? tools::ResolveExports(*loaded, exports) : nullptr;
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

// The order matters: Listing comes after Tool, the digest reasons, PeFacts and the signature,
// since it reads what they store. The file's bytes are not read again here; its facts come from
// facts.hashed.
Record MakeRecord(const RecordFacts &facts) {
  const HashedFile &hashed = facts.hashed;
  Record record;
  record.id = NewRecordId();
  if (!record.id)
    record.reasons["id"] = "the system gave no random bytes";
  record.start = facts.start;
  record.durationSeconds = facts.durationSeconds;
  record.checks = facts.checks;
  Machine(record, facts.machine);
  Tool(record);
  Record::Library &library = record.library;
  library.path = system::FullPath(facts.path);
  library.givenPath = facts.given;
  // An unread file gets a reason rather than a size, since 0 would pass for an empty file.
  if (!hashed.readError) {
    library.size = hashed.size;
    library.sha256 = hashed.sha256;
  } else {
    record.reasons["library.size"] = Unhashed(hashed);
  }
  if (!library.sha256)
    record.reasons["library.sha256"] = Unhashed(hashed);
  PeFacts(record, hashed);
  Exported(record, facts.load, facts.notLoaded);
  record.library.signature = JudgedSignature(facts.path, hashed);
  Listing(record, hashed.pe.kind == PeFile::Kind::kPe, facts.bill);
  record.hostCopy = facts.hostCopy;
  record.referenceCopy = facts.referenceCopy;
  return record;
}

} // namespace torvane::record
