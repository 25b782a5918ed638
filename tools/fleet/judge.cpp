/*
 * Turns the bytes of one self-check record into a Checked and judges it against a release's bill.
 * ReadChecked sorts a file into a record, the summary's own output or neither, and a broken record
 * still comes back as a record, with its faults in inconsistencies. Judge then places its time,
 * compares its name, looks up its digests and ends in Qualify, which reads what those steps left
 * in the same Checked. ClaimsOf uses the seconds that Judge sets, so it belongs after Judge. The
 * file's name is parsed apart from the content, so that it can stand in for content that is broken
 * and expose content that disagrees.
 */
#include <algorithm>
#include <cctype>

#include "tools/fleet/summary.h"
#include "tools/record/files.h"
#include "tools/record/json_reader.h"
#include "tools/record/json_text.h"
#include "tools/record/places.h"
#include "tools/record/record.h"

namespace torvane::fleet {

namespace {

namespace json = boost::json;

// Reads the record's fields into the summary's, each of its type; names
// the first that is missing or of another type.
class Fields {
public:
  // Keeps a reference, so the parsed record must outlive this object.
  explicit Fields(const json::value &record) : record_(record) {}

  // Goes through a local value, so that a field that fails leaves the summary's own untouched and
  // only the reason is noted.
  template <typename T, typename Into> void Take(record::Field<T> field, Into &into) {
    T value{};
    const char *what = "";
    if (record::Take(record_, field, value, what))
      into = std::move(value);
    else
      Missing(field.name, what);
  }
  // The same for a field that records of earlier tools lack: left empty
  // where absent.
  template <typename T, typename Into> void TakeIfThere(record::Field<T> field, Into &into) {
    // Only absence is forgiven: a field that is there with the wrong type still goes through Take
    // and makes the record not whole.
    if (record::At(record_, field.name) != nullptr)
      Take(field, into);
  }
  // The pointer leads into the record itself and is null, with the reason noted, where the key is
  // absent or no array.
  const json::array *Array(const char *key) {
    const json::value *value = record::At(record_, key);
    if (value != nullptr && value->is_array())
      return &value->get_array();
    Missing(key, "an array");
    return nullptr;
  }
  void Missing(const std::string &key, const char *what) {
    // The first reason stays and later ones are dropped, so the order of the Take calls decides
    // which field is named.
    if (why_.empty())
      why_ = key + " is not " + what;
  }
  const std::string &why() const { return why_; }

private:
  const json::value &record_;
  std::string why_;
};

bool NamePart(const std::string &text) {
  // The test for empty is needed because all_of holds for an empty range. The cast keeps a byte
  // above 127 from reaching isalnum as a negative number, which is undefined.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// The name without the "-2", "-3", ... of a clash.
std::string WithoutClash(const std::string &name) {
  const std::size_t dash = name.rfind('-');
  // Only a tail of digits that does not start with 0 counts as a clash number: "A-2" gives "A",
  // while "A-02" and "A-" stay whole. A name ending in a time such as 20261219T101500Z stays whole
  // too, for its T and Z.
  if (dash == std::string::npos || dash + 1 == name.size() || name[dash + 1] == '0' ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return name;
  return name.substr(0, dash);
}

// A platform as the release's archives name it: one or two parts of
// letters, digits and "_", joined by "-" (win32, linux-x86_64).
bool PlatformName(const std::string &text) {
  // Splits at the first dash, so a second one lands in the last part, where NamePart refuses it:
  // "linux-x86_64" holds, "a-b-c" does not.
  const std::size_t dash = text.find('-');
  return dash == std::string::npos
             ? NamePart(text)
             : NamePart(text.substr(0, dash)) && NamePart(text.substr(dash + 1));
}

// What a name --report-in gives tells of its record.
struct NameParts {
  std::string machine, release, platform, time;
};

// The machine, release, platform and time (as RFC 3339) a record's file
// name gives, where it is one --report-in gives.
std::optional<NameParts> PartsOfName(const std::string &file) {
  const std::size_t slash = file.find_last_of("/\\");
  std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string json = ".json", marker = "-Torvane-";
  if (name.size() < json.size() || name.compare(name.size() - json.size(), json.size(), json) != 0)
    return std::nullopt;
  name = WithoutClash(name.substr(0, name.size() - json.size()));
  // The last marker is taken, so a machine's name may hold dashes or even the marker. The release
  // ends at the next dash and the time starts after the last one, which leaves the platform free
  // to hold a dash. PC-7-Torvane-1.0-linux-x86_64-20261219T101500Z gives PC-7, 1.0, linux-x86_64
  // and the time.
  const std::size_t at = name.rfind(marker);
  const std::size_t release = name.find('-', at + marker.size());
  const std::size_t stamp = name.rfind('-');
  // Without a marker the search for the release above started from a wrapped offset, so its result
  // means nothing until this test has passed. A stamp at the release's own dash means that no
  // platform stands between them.
  if (at == std::string::npos || at == 0 || release == std::string::npos || stamp <= release)
    return std::nullopt;
  // 20261219T101500Z
  const std::string time = name.substr(stamp + 1);
  // Fixes the length and the two letters, so that the cuts below stay in range; whether the rest
  // is a real time is left to UtcSeconds.
  if (time.size() != 16 || time[8] != 'T' || time[15] != 'Z')
    return std::nullopt;
  // The time is cut as 2026, 12, 19T10, 15 and 00Z and joined to 2026-12-19T10:15:00Z.
  NameParts parts{name.substr(0, at), name.substr(at + marker.size(), release - at - marker.size()),
                  name.substr(release + 1, stamp - release - 1),
                  time.substr(0, 4) + "-" + time.substr(4, 2) + "-" + time.substr(6, 5) + ":" +
                      time.substr(11, 2) + ":" + time.substr(13)};
  if (parts.release.empty() || !PlatformName(parts.platform) || !record::UtcSeconds(parts.time))
    return std::nullopt;
  return parts;
}

// Whether the JSON has the summary's shape: its format, when it was made,
// its machines and its totals.
bool SummaryShaped(const json::value &value) {
  const std::optional<std::string> format = record::StringMember(value, "format");
  const json::value *made = record::Member(value, "made");
  const json::value *machines = record::Member(value, "machines");
  const json::value *totals = record::Member(value, "totals");
  // The rfind from position 0 is a test for a prefix, so a summary of any format number is known.
  return format && format->rfind("torvane-fleet-summary/", 0) == 0 && made != nullptr &&
         made->is_string() && machines != nullptr && machines->is_array() && totals != nullptr &&
         totals->is_object();
}

bool RecordFormat(const std::string &format) {
  return format == "torvane-check-report/1" || format == "torvane-check-report/2";
}

} // namespace

bool PendingRestart(const Checked &checked) {
  // A placement that is absent equals neither text and so is not pending. Once hostInPlaceIn is
  // set the restart no longer counts, but qualified changes only when Qualify is called again.
  return !checked.hostInPlaceIn && (checked.hostPlacement == "pending restart" ||
                                    checked.hostPlacement == "replaced at restart");
}

void Qualify(Checked &checked, const std::optional<record::Bill> &release) {
  // Any inconsistency breaks the contract, so all of them must be in the list before this runs.
  const bool contract = checked.verdict == "pass" && checked.inconsistencies.empty();
  // A record is only as sound as the tool that made it.
  const bool released = release &&
                        record::Released(ListingKey(checked.listing), checked.signatureStatus,
                                         release->signerSha256) &&
                        checked.toolListed == true;
  // A plain yes or no needs a bill and either a library that was compared or a contract already
  // broken. A passing record without a digest stays undecided, and so does any record without a
  // bill, unless a restart is pending, which makes it false. A tool that was never compared leaves
  // toolListed empty, which is not true, so a compared record then fails.
  if (release && (checked.listing != Listing::kNotCompared || !contract))
    checked.qualified = contract && released && !PendingRestart(checked);
  else
    checked.qualified = PendingRestart(checked) ? std::optional<bool>(false) : std::nullopt;
}

Read ReadChecked(const std::string &bytes, const std::string &file, Checked &checked,
                 std::string &why, bool larger) {
  json::value record;
  std::string format;
  const char *what = "";
  bool formatted = false;
  // What a file that is no whole record is: the summary's own output, a
  // record broken (named as one, or saying it is one), or no record.
  const auto notWhole = [&](const std::string &reason) {
    // Sees format and formatted as they are at the call: before the format is read, only the
    // file's name can make this a record. Where it returns kNotARecord, checked has not been
    // touched.
    const std::optional<NameParts> parts = PartsOfName(file);
    if (!parts && !(formatted && RecordFormat(format))) {
      why = reason;
      return Read::kNotARecord;
    }
    checked.file = file;
    checked.format = formatted ? format : "(not whole)";
    checked.verdict = "(not whole)";
    // The name's parts replace what was read from the content, so a broken record still has a
    // machine and a time to be placed by.
    if (parts) {
      checked.machine = parts->machine;
      checked.toolVersion = parts->release;
      checked.toolPlatform = parts->platform;
      checked.time = parts->time;
    }
    // Goes in front, so that the cause leads any disagreement noted before it.
    checked.inconsistencies.insert(checked.inconsistencies.begin(),
                                   "not a whole record: " + reason);
    return Read::kRecord;
  };
  // A file under a record's name is a record, whatever it holds: a summary
  // there would hide the PC's newest record behind an older one.
  const bool recordName = PartsOfName(file).has_value();
  if (larger) {
    // The bytes of a file over the limit are not parsed; only their start is compared.
    if (!recordName && bytes.rfind(kSummaryStart, 0) == 0) {
      why = "a fleet summary (" + record::LargerThan(record::kJsonFileLimit) +
            ", known by its start), not a record";
      return Read::kOwnOutput;
    }
    return notWhole(record::LargerThan(record::kJsonFileLimit));
  }
  if (!record::ParseJson(bytes, record, why))
    return bytes.empty() ? Read::kNotARecord : notWhole(why);
  // From here on notWhole can also know a record by the format it states.
  formatted = record::Take(record, record::field::kFormat, format, what);
  // A summary saved under a record's name passes by here and ends below as a record that is not
  // whole, since its format is not a record's.
  if (!recordName && SummaryShaped(record)) {
    why = "a fleet summary (" + format + "), not a record";
    return Read::kOwnOutput;
  }
  if (!formatted || !RecordFormat(format))
    return notWhole(formatted ? "not a record of the self-check: format " + format
                              : "not a record of the self-check: no format");
  checked.file = file;
  checked.format = format;
  Fields fields(record);
  namespace field = record::field;
  // Only format 2 gets here besides format 1. Asking a format 1 record for these would make it not
  // whole.
  if (checked.format != "torvane-check-report/1") {
    fields.Take(field::kId, checked.id);
    fields.Take(field::kToolPlatform, checked.toolPlatform);
    fields.Take(field::kSignerSha256, checked.signerSha256);
  }
  fields.Take(field::kMachineName, checked.machine);
  fields.Take(field::kTime, checked.time);
  fields.Take(field::kVerdict, checked.verdict);
  fields.Take(field::kToolVersion, checked.toolVersion);
  fields.Take(field::kLibraryPath, checked.path);
  fields.Take(field::kFileVersion, checked.fileVersion);
  fields.Take(field::kSha256, checked.sha256);
  fields.Take(field::kAuthenticodeSha256, checked.authenticodeSha256);
  fields.Take(field::kSignatureStatus, checked.signatureStatus);
  fields.Take(field::kSigner, checked.signer);
  fields.Take(field::kToolSha256, checked.toolSha256);
  fields.TakeIfThere(field::kToolAuthenticodeSha256, checked.toolAuthenticodeSha256);
  fields.TakeIfThere(field::kToolSignatureStatus, checked.toolSignatureStatus);
  fields.TakeIfThere(record::Field<std::optional<std::string>>{"host_copy.path"}, checked.hostPath);
  fields.TakeIfThere(field::kToolSignerSha256, checked.toolSignerSha256);
  fields.TakeIfThere(record::Field<std::optional<std::string>>{"host_copy.placement"},
                     checked.hostPlacement);
  fields.TakeIfThere(record::Field<std::optional<std::string>>{"host_copy.sha256"},
                     checked.hostSha256);
  fields.TakeIfThere(record::Field<std::optional<std::string>>{"host_copy.staged"},
                     checked.hostStaged);
  fields.TakeIfThere(record::Field<std::optional<std::string>>{"record_signer.sha256"},
                     checked.recordSigner);
  std::optional<std::uint64_t> passed, failed;
  fields.Take(field::kPassed, passed);
  fields.Take(field::kFailed, failed);
  std::uint64_t held = 0;
  if (const json::array *checks = fields.Array(field::kChecks)) {
    for (std::size_t i = 0; i < checks->size(); ++i) {
      const json::value &check = (*checks)[i];
      std::string name;
      bool ok = false;
      // A check that cannot be read ends the loop, and the reason noted here makes the whole
      // record not whole further down. The index counts from 0, so the third check is "checks.2".
      if (!record::Take(check, field::kCheckName, name, what) ||
          !record::Take(check, field::kCheckPassed, ok, what)) {
        fields.Missing("checks." + std::to_string(i), "a check with its name and result");
        break;
      }
      if (ok)
        ++held;
      else
        checked.failedChecks.push_back(name);
    }
    // Every way the record's parts can disagree about its outcome.
    const auto count = static_cast<std::uint64_t>(checks->size());
    const auto failing = static_cast<std::uint64_t>(checked.failedChecks.size());
    // Needed on its own: with no checks, counts of 0 and 0 and the verdict pass would agree with
    // each other.
    if (checks->empty())
      checked.inconsistencies.push_back("it holds no checks");
    // With 12 checks of which 11 held, a record that states 12 passed and 0 failed is caught here.
    // Counts are compared only where both are given.
    if (passed && failed && (*passed != held || *failed != failing))
      checked.inconsistencies.push_back("its counts (" + std::to_string(*passed) + " passed, " +
                                        std::to_string(*failed) + " failed) are not its checks' (" +
                                        std::to_string(held) + " of " + std::to_string(count) +
                                        " held)");
  }
  // Asked after the last field is taken, so one return covers them all, and before the verdict is
  // judged, since notWhole replaces it.
  if (!fields.why().empty())
    return notWhole(fields.why());
  if (checked.verdict != "pass" && checked.verdict != "fail")
    checked.inconsistencies.push_back("its verdict is " + checked.verdict);
  else if ((checked.verdict == "pass") != checked.failedChecks.empty())
    checked.inconsistencies.push_back("its verdict " + checked.verdict + " is not its checks'");
  return Read::kRecord;
}

// Its platform: format 2 on; any for format 1.
std::vector<Claim> ClaimsOf(const Checked &checked) {
  std::vector<Claim> claims;
  // Up to two claims, one from the content and one from the file's name. They differ where a
  // record was renamed or altered, and are equal where the name supplied the content's values.
  if (checked.machine && checked.seconds)
    claims.push_back({*checked.machine, *checked.seconds});
  if (const std::optional<NameParts> parts = PartsOfName(checked.file))
    if (const std::optional<std::int64_t> seconds = record::UtcSeconds(parts->time))
      claims.push_back({parts->machine, *seconds});
  return claims;
}

bool NamedForContent(const Checked &checked) {
  const std::size_t slash = checked.file.find_last_of("/\\");
  std::string name = checked.file.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string json = ".json";
  if (name.size() < json.size() || name.compare(name.size() - json.size(), json.size(), json) != 0)
    return false;
  name.resize(name.size() - json.size());
  const std::string plain = WithoutClash(name);
  const std::string machine = checked.machine.value_or("");
  // The name counts as it stands or without its clash number.
  if (checked.toolPlatform)
    return name == record::RecordName(machine, checked.toolVersion, *checked.toolPlatform,
                                      checked.time) ||
           plain == record::RecordName(machine, checked.toolVersion, *checked.toolPlatform,
                                       checked.time);
  // Without a recorded platform, a control character takes its place in the name, and the text on
  // either side of it becomes the prefix and suffix to look for. This needs RecordName to pass the
  // character through unchanged.
  const std::string marker = "\x1f";
  const std::string pattern =
      record::RecordName(machine, checked.toolVersion, marker, checked.time);
  const std::size_t at = pattern.find(marker);
  const std::string before = pattern.substr(0, at), after = pattern.substr(at + marker.size());
  for (const std::string &candidate : {name, plain})
    if (candidate.size() > before.size() + after.size() &&
        candidate.compare(0, before.size(), before) == 0 &&
        candidate.compare(candidate.size() - after.size(), after.size(), after) == 0 &&
        PlatformName(
            candidate.substr(before.size(), candidate.size() - before.size() - after.size())))
      return true;
  return false;
}

void Judge(Checked &checked, const std::optional<record::Bill> &release, std::int64_t now) {
  // Comes first because ClaimsOf and the check of the record's signature both read seconds. A time
  // equal to now is accepted.
  checked.seconds = record::UtcSeconds(checked.time);
  if (!checked.seconds)
    checked.inconsistencies.push_back("its time \"" + checked.time + "\" is no RFC 3339 UTC time");
  else if (*checked.seconds > now)
    checked.inconsistencies.push_back("its time " + checked.time +
                                      " is after the summary was made");
  if (!NamedForContent(checked))
    checked.inconsistencies.push_back(
        "its file's name is not the one its machine, release, platform and time give");
  if (!release) {
    // Without a bill the listings keep their values, but Qualify still has to run for a pending
    // restart to show as false.
    Qualify(checked, release);
    return;
  }
  const record::Bill::File *file =
      checked.sha256 ? record::FindByDigest(*release, *checked.sha256, false) : nullptr;
  // The Authenticode digest is tried only when the file's own digest finds nothing, so an exact
  // file is never listed as mere code.
  const record::Bill::File *code =
      file == nullptr && checked.authenticodeSha256
          ? record::FindByDigest(*release, *checked.authenticodeSha256, true)
          : nullptr;
  if (file != nullptr) {
    checked.listing = Listing::kFile;
    checked.releaseName = file->name;
  } else if (code != nullptr) {
    checked.listing = Listing::kCode;
    checked.releaseName = code->name;
  } else if (checked.sha256) {
    // Not listed is said only of a library with a file digest; without one, and with no match by
    // code, the listing stays as it was.
    checked.listing = Listing::kNone;
  }
  // The tool as the library: the released file, or, against an unsigned
  // build's bill, the released code under a valid signature (a signed
  // release's tool against the bill of its unsigned build).
  if (checked.toolSha256) {
    const std::string match =
        record::ToolMatch(*release, checked.toolSha256, checked.toolAuthenticodeSha256);
    checked.toolListing = match == "file"   ? Listing::kFile
                          : match == "code" ? Listing::kCode
                                            : Listing::kNone;
    checked.toolListed =
        record::Released(match, checked.toolSignatureStatus.value_or(""), release->signerSha256);
  }
  // Last, because it reads the listing, toolListed and the inconsistencies gathered above.
  Qualify(checked, release);
}

} // namespace torvane::fleet
