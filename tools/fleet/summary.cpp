#include "tools/fleet/summary.h"

#include <algorithm>
#include <cctype>
#include <functional>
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

// The signer every released copy is compared with: the one a signed
// release's bill names, never one the records give, which anyone who can
// write to the share could set.
void FindReferenceSigner(Summary &summary) {
  if (!summary.release) {
    summary.referenceSignerWords = "no signer compared: nothing was compared with a release";
  } else if (summary.release->signerSha256) {
    summary.referenceSigner = summary.release->signerSha256;
    summary.referenceSignerWords = "signers compared with the certificate " +
                                   *summary.referenceSigner + " that the release's bill names";
  } else {
    summary.referenceSignerWords =
        "no reference signer: the release's bill is an unsigned build's, which names no signer";
  }
}

// Why a copy of the released code is not the signed release's, whose
// signer is signer: as the record's page says it.
std::string NotTheSignedFile(const Checked &checked, const std::string &signer) {
  record::SignatureFacts signature;
  signature.status = checked.signatureStatus;
  signature.signer = checked.signer;
  signature.signerSha256 = checked.signerSha256;
  return record::SignedDifferently(signature, signer);
}

// The same of the tool that made the record.
std::string ToolNotTheSignedFile(const Checked &checked, const std::string &signer) {
  record::SignatureFacts signature;
  signature.status = checked.toolSignatureStatus.value_or("(no status recorded)");
  signature.signerSha256 = checked.toolSignerSha256;
  return "made by the release's tool code, not by the released tool: " +
         record::SignedDifferently(signature, signer);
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
  FindReferenceSigner(summary);
  const std::optional<std::string> &signer = summary.referenceSigner;
  Summary::Totals &totals = summary.totals;
  totals.machines = summary.machines.size();
  totals.libraryDigests = digests.size();
  totals.libraryVersions = versions.size();
  for (Machine &machine : summary.machines) {
    Checked &latest = machine.latest;
    auto &attention = machine.attention;
    // Against a signed release only its exact bytes are the release's:
    // the same code under any other signature, or none, is marked.
    if (signer && latest.listing == Listing::kCode) {
      attention.push_back(latest.signatureStatus != "unsigned" && latest.signerSha256 != signer
                              ? "another signer: " +
                                    (latest.signerSha256 ? "certificate " + *latest.signerSha256
                                                         : std::string("no certificate recorded")) +
                                    (latest.signer ? " (" + *latest.signer + ")" : std::string()) +
                                    ", the released file's " + *signer
                              : NotTheSignedFile(latest, *signer));
      latest.qualified = false;
    }
    // The released file's bytes hold its signer's certificate: a record
    // that names another is not believed.
    if (signer && latest.listing == Listing::kFile && latest.signerSha256 &&
        latest.signerSha256 != signer) {
      attention.push_back("the released file's record names the certificate " +
                          *latest.signerSha256 + ", not the release's signer " + *signer);
      latest.qualified = false;
    }
    if (compared && latest.toolListed != true) {
      attention.push_back(
          signer && latest.toolListing == Listing::kCode ? ToolNotTheSignedFile(latest, *signer)
          : latest.toolListing == Listing::kCode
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
    // What the host loads after the restart is not known until a record
    // made after it finds its copy in place.
    if (machine.newerSetAside) {
      attention.push_back("a newer record is set aside: " + *machine.newerSetAside);
      latest.qualified = false;
      if (!compared)
        ++totals.notQualified;
    }
    if (machine.pendingStaged) {
      attention.push_back("pending restart: the host's copy is replaced at the next restart by " +
                          *machine.pendingStaged + "; file a record after the restart");
      // Not qualified, with a release or without one.
      latest.qualified = false;
      if (!compared)
        ++totals.notQualified;
    }
    if (compared) {
      if (latest.qualified == true)
        ++totals.qualified;
      else
        ++totals.notQualified;
      if (latest.listing == Listing::kNone)
        attention.push_back("not a file of the release");
      else if (!signer && latest.listing == Listing::kCode && latest.signatureStatus != "valid")
        attention.push_back("the released code, signed differently, and not validly signed");
      else if (latest.listing == Listing::kNotCompared)
        attention.push_back("its library was not hashed");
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
         totals.notQualified == 0 &&
         std::all_of(summary.machines.begin(), summary.machines.end(),
                     [](const Machine &machine) { return machine.attention.empty(); });
}

int SummaryStatus(const Summary &summary) {
  using namespace tools;
  return (FleetHolds(summary) ? kSuccess : kFleetFails) |
         (summary.skipped.empty() && summary.setAside.empty() ? kSuccess : kInputSkipped);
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

namespace {

// A path as Windows compares it: case aside, "/" as "\".
std::string PathKey(std::string path) {
  for (char &c : path)
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

// A machine's name as Windows and the certificate check compare it: ASCII
// letters in either case, so that one PC's records are one row.
std::string MachineKey(std::string name) {
  for (char &c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Each record's host's copy pending restart that a newer believed record
// of its machine finds in place, holding the bytes the pending record
// checked (those the restart was to put there): no longer pending, and
// judged again. It may count then: the bytes it vouched for are the ones
// the host loads, as the newer record found them after the restart.
void ClearRestarted(std::vector<Checked> &records, const std::optional<record::Bill> &release) {
  for (Checked &pending : records) {
    if (!PendingRestart(pending) || !pending.hostPath || !pending.seconds || !pending.sha256)
      continue;
    for (const Checked &later : records)
      if (later.hostPlacement == "in place" && later.inconsistencies.empty() && later.seconds &&
          *later.seconds > *pending.seconds &&
          MachineKey(later.machine.value_or("")) == MachineKey(pending.machine.value_or("")) &&
          later.hostPath && PathKey(*later.hostPath) == PathKey(*pending.hostPath) &&
          later.hostSha256 == pending.sha256) {
        pending.hostInPlaceIn = later.file;
        Qualify(pending, release);
        break;
      }
  }
}

} // namespace

Summary SummariseRecords(std::vector<Checked> records, const std::optional<record::Bill> &release,
                         const std::vector<SetAsideRecord> &setAside) {
  Summary summary;
  summary.release = release;
  ClearRestarted(records, release);
  std::map<std::pair<std::string, std::string>, std::vector<Checked>> rows;
  std::vector<Checked> pathless; // broken records that give no library path
  for (Checked &checked : records) {
    const std::string name = MachineKey(checked.machine.value_or("(no name)"));
    if (checked.path.empty())
      pathless.push_back(std::move(checked));
    else
      rows[{name, checked.path}].push_back(std::move(checked));
  }
  // Such a record is of every row of its machine, so that none of them
  // shows an older record in its place; of a row of its own where there
  // is none.
  for (Checked &checked : pathless) {
    const std::string name = MachineKey(checked.machine.value_or("(no name)"));
    bool placed = false;
    for (auto &[key, found] : rows)
      if (key.first == name && !key.second.empty()) {
        found.push_back(checked);
        placed = true;
      }
    if (!placed)
      rows[{name, ""}].push_back(std::move(checked));
  }
  for (auto &[key, found] : rows) {
    // The row is named as its record shown names the machine.
    const Checked &shown = Shown(found);
    Machine &machine = summary.machines.emplace_back(Machine{shown.machine.value_or("(no name)"),
                                                             key.second,
                                                             shown,
                                                             found.size() - 1,
                                                             {},
                                                             std::nullopt,
                                                             std::nullopt});
    // The newest record still pending restart marks the row, whatever
    // newer record it shows: only finding the copy in place clears it.
    const Checked *pending = nullptr;
    for (const Checked &checked : found)
      if (PendingRestart(checked) &&
          (pending == nullptr || checked.seconds.value_or(0) > pending->seconds.value_or(0)))
        pending = &checked;
    if (pending != nullptr)
      machine.pendingStaged = pending->hostStaged.value_or("a staged file");
    std::int64_t newest = 0;
    for (const Checked &checked : found)
      newest = std::max(newest, checked.seconds.value_or(0));
    std::int64_t newestAside = newest;
    for (const SetAsideRecord &record : setAside)
      for (const Claim &claim : record.claims)
        if (claim.seconds > newestAside && MachineKey(claim.machine) == key.first) {
          newestAside = claim.seconds;
          machine.newerSetAside = record.aside.file + " (" + record.aside.why + ")";
        }
  }
  MarkAttention(summary);
  return summary;
}

namespace {

// A folder's entry: the folder's identity and the entry's name, the same
// by whichever path the folder is reached; another name of the file (a
// hard link) is another entry.
class Entries {
public:
  std::optional<std::string> KeyOf(const std::string &path) {
    const std::size_t end = path.find_last_of(record::kFolderSeparators);
    // "C:\x.json" is in C:\, not in the drive's current folder.
    const std::string folder = end == std::string::npos           ? "."
                               : end == 0 || path[end - 1] == ':' ? path.substr(0, end + 1)
                                                                  : path.substr(0, end);
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
      std::string identity;
      found = folders_
                  .emplace(folder, record::FileIdentity(folder, identity)
                                       ? std::optional<std::string>(identity)
                                       : std::nullopt)
                  .first;
    }
    if (!found->second)
      return std::nullopt;
    return *found->second + "/" + path.substr(end == std::string::npos ? 0 : end + 1);
  }

private:
  std::map<std::string, std::optional<std::string>> folders_;
};

// The names a file is reached by in the folders walked, in walk order:
// those it may be read under, and those of this run's outputs.
struct Names {
  std::string identity;
  std::vector<std::string> files, outputs;
};

// How well a name fits a file as a record's: the name --report-in gives
// its content best, then any a record is read under (a record's name
// makes even a summary one, so that none hides a PC's newest record).
int Fit(const std::string &bytes, const std::string &file, bool larger) {
  Checked checked;
  std::string why;
  if (ReadChecked(bytes, file, checked, why, larger) != Read::kRecord)
    return 0;
  return NamedForContent(checked) ? 2 : 1;
}

// Sets aside every record whose identifier another record also holds,
// and any that gives none: no one of them can be told for the record its
// machine made. A copy of a record's very bytes is that record, counted
// once, under the name that fits it best; each other copy is set aside.
void SetAsideRepeated(std::vector<Checked> &records,
                      const std::function<void(const Checked &, const std::string &)> &setAside) {
  std::map<std::string, std::vector<std::size_t>> byId;
  for (std::size_t i = 0; i < records.size(); ++i)
    byId[records[i].id.value_or("")].push_back(i);
  std::vector<bool> aside(records.size(), false);
  for (const auto &[id, holders] : byId) {
    if (id.empty()) {
      for (const std::size_t i : holders) {
        aside[i] = true;
        setAside(records[i], "it gives no identifier");
      }
      continue;
    }
    std::set<std::string> contents;
    for (const std::size_t i : holders)
      contents.insert(records[i].fileSha256);
    if (contents.size() > 1) {
      std::vector<std::string> files;
      for (const std::size_t i : holders)
        files.push_back(records[i].file);
      for (const std::size_t i : holders) {
        aside[i] = true;
        setAside(records[i], "its identifier " + id + " is held by " +
                                 std::to_string(holders.size()) +
                                 " records of other content: " + Joined(files, "; "));
      }
      continue;
    }
    const auto best = std::max_element(holders.begin(), holders.end(), [&](auto a, auto b) {
      return std::make_tuple(NamedForContent(records[a]), records[b].file) <
             std::make_tuple(NamedForContent(records[b]), records[a].file);
    });
    for (const std::size_t i : holders)
      if (i != *best) {
        aside[i] = true;
        setAside(records[i],
                 "a copy of " + records[*best].file + " (the same bytes), which is counted");
      }
  }
  std::vector<Checked> kept;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!aside[i])
      kept.push_back(std::move(records[i]));
  records = std::move(kept);
}

} // namespace

Summary Summarise(const std::vector<std::string> &folders,
                  const std::optional<record::Bill> &release, std::int64_t now,
                  const std::vector<std::string> &ownOutputs, const MakingTool &tool,
                  const std::optional<RecordRoots> &roots) {
  std::vector<Checked> records;
  std::vector<std::string> walked;
  std::vector<Passed> skipped, leftOut, secondNames, setAside;
  std::vector<SetAsideRecord> asideRecords;
  const auto setAsideRecord = [&setAside, &asideRecords](const Checked &checked,
                                                         const std::string &why) {
    setAside.push_back({checked.file, why});
    asideRecords.push_back({setAside.back(), ClaimsOf(checked)});
  };
  std::vector<Input> inputs;
  std::set<std::string> seenFolders, seenEntries, own;
  Entries entries;
  // This run's outputs are known by their folder and name, never by the
  // file's identity, which a hard link named so would share with a record.
  for (const std::string &output : ownOutputs)
    if (const std::optional<std::string> key = entries.KeyOf(output))
      own.insert(*key);
  std::vector<Names> files;
  std::map<std::string, std::size_t> byIdentity;
  for (const std::string &folder : folders) {
    std::string identity, error;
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
    for (const std::string &file : walk.files) {
      const std::optional<std::string> key = entries.KeyOf(file);
      // The same entry below two folders given: once.
      if (key && !seenEntries.insert(*key).second)
        continue;
      if (!record::EntryIdentity(file, identity, error)) {
        skipped.push_back({file, "cannot be read: " + error});
        continue;
      }
      const auto [at, added] = byIdentity.emplace(identity, files.size());
      if (added)
        files.push_back({identity, {}, {}});
      Names &names = files[at->second];
      // Named as this run's output: never read, and written anew.
      (key && own.count(*key) != 0 ? names.outputs : names.files).push_back(file);
    }
  }
  const std::size_t start = std::char_traits<char>::length(kSummaryStart);
  for (const Names &names : files) {
    if (names.files.empty()) {
      for (const std::string &output : names.outputs)
        leftOut.push_back({output, "this summary's own output, written anew"});
      continue;
    }
    // Each name but the one read is listed, with the one read.
    const auto listOthers = [&names, &secondNames](const std::string &file) {
      const std::string why = "another name (a hard link) of " + file + ", read under that name";
      for (const std::string &other : names.files)
        if (other != file)
          secondNames.push_back({other, why});
      for (const std::string &output : names.outputs)
        secondNames.push_back({output, why + "; named as this summary's output, written anew"});
    };
    std::string bytes, identity, error;
    const std::string &first = names.files.front();
    const bool whole = record::ReadRegularFile(first, record::kJsonFileLimit, false, bytes,
                                               identity, error, start);
    // A file past the limit is known by its start: the summary's own, a
    // record broken, or skipped.
    const bool larger = !whole && error == record::LargerThan(record::kJsonFileLimit);
    if ((!whole && !larger) || identity != names.identity) {
      skipped.push_back({first, whole || larger ? "replaced while the summary was made" : error});
      listOthers(first);
      continue;
    }
    // A file of several names is read once, under the name that fits a
    // record best, the first of those that fit as well.
    std::string file = first;
    if (names.files.size() > 1) {
      int fit = -1;
      for (const std::string &other : names.files)
        if (const int fits = Fit(bytes, other, larger); fits > fit) {
          file = other;
          fit = fits;
        }
    }
    listOthers(file);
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
      if (roots) {
        // Its signature is over the bytes read here, and no others.
        const std::optional<std::string> why =
            larger ? record::LargerThan(record::kJsonFileLimit) + ", so no record of the tool's"
                   : WhyNoEvidence(checked, bytes, *roots, checked.authentication);
        if (why) {
          setAsideRecord(checked, *why);
          break;
        }
      }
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
  if (roots)
    SetAsideRepeated(records, setAsideRecord);
  Summary summary = SummariseRecords(std::move(records), release, asideRecords);
  if (roots) {
    summary.recordRoots = roots->file;
    summary.authenticationWords =
        "records authenticated: each signed where it was made, by its machine's certificate "
        "under the roots in " +
        roots->file + " (" + std::to_string(roots->certificates.size()) + " certificates)";
  }
  summary.setAside = std::move(setAside);
  summary.made = record::UtcText(std::chrono::system_clock::time_point(std::chrono::seconds(now)));
  summary.toolVersion = tool.version;
  summary.toolSha256 = tool.sha256;
  summary.folders = walked;
  summary.inputs = std::move(inputs);
  summary.skipped = std::move(skipped);
  summary.leftOut = std::move(leftOut);
  summary.secondNames = std::move(secondNames);
  return summary;
}

} // namespace torvane::fleet
