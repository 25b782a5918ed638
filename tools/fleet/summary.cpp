#include "tools/fleet/summary.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "tools/exit_status.h"
#include "tools/record/digest.h"
#include "tools/record/files.h"
#include "tools/record/json_reader.h"
#include "tools/record/record.h"

namespace torvane::fleet {

namespace {

// Records within this many seconds of a machine's latest are one check's
// time, as far as the summary can tell.
constexpr std::int64_t kLatestWindow = 60;

// How bad a record is, worst highest: not believed, failing, not
// qualified, sound.
int Badness(const Checked &checked) {
  if (!checked.inconsistencies.empty())
    return 3;
  if (checked.verdict != "pass")
    return 2;
  return checked.qualified == false ? 1 : 0;
}

// The record a row shows: the worst of those within its latest minute;
// one whose time cannot be placed (none, or after the summary) is always
// among them, so that no such record can pass unseen.
const Checked &Shown(const std::vector<Checked> &records) {
  std::optional<std::int64_t> latest;
  for (const Checked &checked : records)
    if (checked.seconds && checked.inconsistencies.empty())
      latest = std::max(latest.value_or(*checked.seconds), *checked.seconds);
  const auto candidate = [&latest](const Checked &checked) {
    return !checked.seconds || !checked.inconsistencies.empty() ||
           (latest && *checked.seconds >= *latest - kLatestWindow);
  };
  const Checked *shown = nullptr;
  for (const Checked &checked : records) {
    if (!candidate(checked))
      continue;
    if (shown == nullptr ||
        std::make_tuple(Badness(checked), checked.seconds.value_or(0), checked.file) >
            std::make_tuple(Badness(*shown), shown->seconds.value_or(0), shown->file))
      shown = &checked;
  }
  return shown != nullptr ? *shown : records.back();
}

// The signer every released copy is compared with: the certificate of
// the copies that are the released file, byte for byte, never what most
// machines hold. Sets the summary's reference and its words; how many
// certificates those copies give.
std::size_t FindReferenceSigner(Summary &summary) {
  if (!summary.release) {
    summary.referenceSignerWords = "no signer compared: nothing was compared with a release";
    return 0;
  }
  std::set<std::string> fingerprints;
  bool anyFile = false;
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    if (latest.listing != Listing::kFile || !latest.inconsistencies.empty())
      continue;
    anyFile = true;
    if (latest.signerSha256)
      fingerprints.insert(*latest.signerSha256);
  }
  if (fingerprints.size() == 1) {
    summary.referenceSigner = *fingerprints.begin();
    summary.referenceSignerWords = "signers compared with the certificate " +
                                   *summary.referenceSigner +
                                   " of the machines holding the released file";
  } else if (fingerprints.size() > 1) {
    summary.referenceSignerWords = "no reference signer: the machines holding the released file "
                                   "give " +
                                   std::to_string(fingerprints.size()) + " certificates";
  } else {
    summary.referenceSignerWords =
        anyFile ? "no reference signer: no machine holding the released file gives its "
                  "signer's certificate"
                : "no reference signer: no machine holds the released file";
  }
  return fingerprints.size();
}

void MarkAttention(Summary &summary) {
  const bool compared = summary.release.has_value();
  std::set<std::string> digests, versions;
  bool anyValid = false;
  for (const Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    if (latest.sha256)
      digests.insert(*latest.sha256);
    if (latest.fileVersion)
      versions.insert(*latest.fileVersion);
    anyValid = anyValid || latest.signatureStatus == "valid";
  }
  const std::size_t certificates = FindReferenceSigner(summary);
  const std::optional<std::string> &signer = summary.referenceSigner;
  Summary::Totals &totals = summary.totals;
  totals.machines = summary.machines.size();
  totals.libraryDigests = digests.size();
  totals.libraryVersions = versions.size();
  for (Machine &machine : summary.machines) {
    Checked &latest = machine.latest;
    auto &attention = machine.attention;
    // The released code signed by another certificate than the released
    // file's is no copy of the release's, whatever its display name.
    if (signer && latest.listing == Listing::kCode && latest.signerSha256 != signer) {
      attention.push_back("another signer: " +
                          (latest.signerSha256 ? "certificate " + *latest.signerSha256
                                               : std::string("no certificate recorded")) +
                          (latest.signer ? " (" + *latest.signer + ")" : std::string()) +
                          ", the released file's " + *signer);
      latest.qualified = false;
    }
    // One file's bytes have one signer: records that say otherwise are not
    // believed.
    if (certificates > 1 && latest.listing == Listing::kFile && latest.signerSha256) {
      attention.push_back("the released file's copies give " + std::to_string(certificates) +
                          " signers' certificates, this one " + *latest.signerSha256);
      latest.qualified = false;
    }
    if (compared && latest.toolListed != true) {
      attention.push_back(
          latest.toolListing == Listing::kCode
              ? "made by the release's tool code, signed differently, and not validly signed (" +
                    latest.toolSignatureStatus.value_or("no signature recorded") + ")"
          : latest.toolListed == false
              ? "made by a tool that is not the release's (SHA-256 " +
                    latest.toolSha256.value_or("") + ")"
              : std::string("made by a tool whose SHA-256 the record does not give"));
    }
    if (!latest.inconsistencies.empty()) {
      ++totals.inconsistent;
      attention.push_back("inconsistent record: " + Joined(latest.inconsistencies, "; "));
    }
    if (latest.verdict == "pass" && latest.inconsistencies.empty()) {
      ++totals.passing;
    } else {
      ++totals.failing;
      if (!latest.failedChecks.empty())
        attention.push_back("failed: " + Joined(latest.failedChecks, ", "));
    }
    if (compared) {
      if (latest.qualified == true)
        ++totals.qualified;
      else
        ++totals.notQualified;
      if (latest.listing == Listing::kNone)
        attention.push_back("not a file of the release");
      else if (latest.listing == Listing::kCode && latest.signatureStatus != "valid")
        attention.push_back("the released code, signed differently, and not validly signed");
      else if (latest.listing == Listing::kNotCompared)
        attention.push_back("its library was not hashed");
    }
    // What the host loads after the restart is not known until a record
    // made after it finds its copy in place.
    if (PendingRestart(latest)) {
      attention.push_back("pending restart: the host's copy is replaced at the next restart by " +
                          latest.hostStaged.value_or("a staged file") +
                          "; file a record after the restart");
      // Not qualified, with a release or without one.
      if (!compared)
        ++totals.notQualified;
    }
    if (anyValid && latest.signatureStatus != "valid") {
      ++totals.notValidlySigned;
      attention.push_back("not validly signed (" + latest.signatureStatus +
                          ") where other machines' copies are");
    }
  }
}

} // namespace

bool FleetHolds(const Summary &summary) {
  const Summary::Totals &totals = summary.totals;
  return totals.machines > 0 && totals.failing == 0 && totals.inconsistent == 0 &&
         totals.notQualified == 0;
}

int SummaryStatus(const Summary &summary) {
  using namespace tools;
  return (FleetHolds(summary) ? kSuccess : kFleetFails) |
         (summary.skipped.empty() ? kSuccess : kInputSkipped);
}

namespace {

// Each listing's key in the JSON and the CSV, and its words.
struct ListingName {
  Listing listing;
  const char *key, *words;
};
constexpr ListingName kListingNames[] = {
    {Listing::kFile, "file", "the released file"},
    {Listing::kCode, "code", "the released code, signed differently"},
    {Listing::kNone, "none", "not a file of the release"},
    {Listing::kNotCompared, "not-compared", "not compared with a release"},
};

const ListingName &NameOf(Listing listing) {
  for (const ListingName &name : kListingNames)
    if (name.listing == listing)
      return name;
  return kListingNames[3];
}

} // namespace

const char *ListingWords(Listing listing) { return NameOf(listing).words; }
const char *ListingKey(Listing listing) { return NameOf(listing).key; }

std::string Joined(const std::vector<std::string> &parts, const char *between) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined += (i == 0 ? "" : between) + parts[i];
  return joined;
}

Summary SummariseRecords(std::vector<Checked> records, const std::optional<record::Bill> &release) {
  Summary summary;
  summary.release = release;
  std::map<std::pair<std::string, std::string>, std::vector<Checked>> rows;
  std::vector<Checked> pathless; // broken records that give no library path
  for (Checked &checked : records) {
    const std::string name = checked.machine.value_or("(no name)");
    if (checked.path.empty())
      pathless.push_back(std::move(checked));
    else
      rows[{name, checked.path}].push_back(std::move(checked));
  }
  // Such a record is of every row of its machine, so that none of them
  // shows an older record in its place; of a row of its own where there
  // is none.
  for (Checked &checked : pathless) {
    const std::string name = checked.machine.value_or("(no name)");
    bool placed = false;
    for (auto &[key, found] : rows)
      if (key.first == name && !key.second.empty()) {
        found.push_back(checked);
        placed = true;
      }
    if (!placed)
      rows[{name, ""}].push_back(std::move(checked));
  }
  for (auto &[key, found] : rows)
    summary.machines.push_back({key.first, key.second, Shown(found), found.size() - 1, {}});
  MarkAttention(summary);
  return summary;
}

Summary Summarise(const std::vector<std::string> &folders,
                  const std::optional<record::Bill> &release, std::int64_t now,
                  const std::vector<std::string> &ownOutputs) {
  std::vector<Checked> records;
  std::vector<std::string> walked;
  std::vector<Passed> skipped, leftOut;
  std::vector<Input> inputs;
  std::set<std::string> seenFolders, seenFiles, own;
  for (const std::string &output : ownOutputs) {
    std::string identity;
    if (record::FileIdentity(output, identity))
      own.insert(identity);
  }
  for (const std::string &folder : folders) {
    std::string bytes, identity, error;
    record::FolderWalk walk;
    // A folder named twice, or by two names, is walked once.
    if (record::FileIdentity(folder, identity) && !seenFolders.insert(identity).second)
      continue;
    walked.push_back(folder);
    if (!record::ListFiles(folder, ".json", walk, error)) {
      skipped.push_back({folder, "cannot be read: " + error});
      continue;
    }
    for (const auto &[path, why] : walk.passedOver)
      skipped.push_back({path, why});
    const std::size_t start = std::char_traits<char>::length(kSummaryStart);
    for (const std::string &file : walk.files) {
      identity.clear();
      const bool whole = record::ReadRegularFile(file, record::kJsonFileLimit, false, bytes,
                                                 identity, error, start);
      // A file past the limit is known by its start: the summary's own, a
      // record broken, or skipped.
      const bool larger = !whole && error == record::LargerThan(record::kJsonFileLimit);
      if (!whole && !larger) {
        skipped.push_back({file, error});
        continue;
      }
      // The same file below two folders given, or linked hard: once.
      if (!seenFiles.insert(identity).second)
        continue;
      if (own.count(identity) != 0) {
        leftOut.push_back({file, "this summary's own output, written anew"});
        continue;
      }
      Checked checked;
      if (whole) {
        inputs.push_back({file, record::Sha256Hex(bytes).value_or("")});
        checked.fileSha256 = inputs.back().sha256;
      }
      const Read read = ReadChecked(bytes, file, checked, error, larger);
      if (larger && read == Read::kNotARecord) {
        skipped.push_back({file, record::LargerThan(record::kJsonFileLimit)});
        continue;
      }
      switch (read) {
      case Read::kRecord:
        Judge(checked, release, now);
        records.push_back(std::move(checked));
        break;
      case Read::kOwnOutput:
        leftOut.push_back({file, error});
        break;
      case Read::kNotARecord:
        skipped.push_back(
            {file, bytes.empty() ? "empty: a record still being written, or none" : error});
        break;
      }
    }
  }
  Summary summary = SummariseRecords(std::move(records), release);
  summary.made = record::UtcText(std::chrono::system_clock::time_point(std::chrono::seconds(now)));
  summary.folders = walked;
  summary.inputs = std::move(inputs);
  summary.skipped = std::move(skipped);
  summary.leftOut = std::move(leftOut);
  return summary;
}

} // namespace torvane::fleet
