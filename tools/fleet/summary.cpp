#include "tools/fleet/summary.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "tools/record/files.h"

namespace torvane::fleet {

namespace {

using boost::property_tree::ptree;

// A record's key that must be there; a JSON null reads as "null".
const ptree &Child(const ptree &tree, const std::string &key) {
  return tree.get_child(ptree::path_type(key, '/'));
}

std::optional<std::string> Nullable(const ptree &tree, const std::string &key) {
  const std::string value = Child(tree, key).data();
  return value == "null" ? std::nullopt : std::optional<std::string>(value);
}

// The value that most of them hold (the least of those tied), or none.
std::optional<std::string> MostCommon(const std::vector<std::optional<std::string>> &values) {
  std::map<std::string, std::size_t> counts;
  for (const auto &value : values)
    if (value)
      ++counts[*value];
  const auto most =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto &a, const auto &b) { return a.second < b.second; });
  return most == counts.end() ? std::nullopt : std::optional<std::string>(most->first);
}

std::size_t Distinct(const std::vector<std::optional<std::string>> &values) {
  std::set<std::string> seen;
  for (const auto &value : values)
    if (value)
      seen.insert(*value);
  return seen.size();
}

void MarkAttention(Summary &summary) {
  std::vector<std::optional<std::string>> digests, versions, signers;
  bool anyValid = false;
  for (const Machine &machine : summary.machines) {
    digests.push_back(machine.latest.sha256);
    versions.push_back(machine.latest.fileVersion);
    signers.push_back(machine.latest.signer);
    anyValid = anyValid || machine.latest.signatureStatus == "valid";
  }
  const std::optional<std::string> digest = MostCommon(digests);
  const std::optional<std::string> signer = MostCommon(signers);
  Summary::Totals &totals = summary.totals;
  totals.machines = summary.machines.size();
  totals.libraryDigests = Distinct(digests);
  totals.libraryVersions = Distinct(versions);
  for (Machine &machine : summary.machines) {
    const Checked &latest = machine.latest;
    auto &attention = machine.attention;
    if (latest.verdict == "pass") {
      ++totals.passing;
    } else {
      ++totals.failing;
      attention.push_back("failed: " + Joined(latest.failedChecks, ", "));
    }
    if (latest.listed != true) {
      ++totals.notListed;
      attention.push_back(latest.listed ? "not a file the release lists"
                                        : "not compared with the release's bill of materials");
    }
    if (!latest.sha256)
      attention.push_back("its library was not hashed");
    else if (*latest.sha256 != *digest)
      attention.push_back("another library than most machines hold");
    if (latest.signer && *latest.signer != *signer)
      attention.push_back("signed by " + *latest.signer + ", most machines' copies by " + *signer);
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
  return totals.machines > 0 && totals.failing == 0 && totals.notListed == 0;
}

const char *ListedWords(const std::optional<bool> &listed) {
  return listed ? (*listed ? "listed" : "not listed") : "not compared";
}

std::string Joined(const std::vector<std::string> &parts, const char *between) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined += (i == 0 ? "" : between) + parts[i];
  return joined;
}

bool ReadChecked(const std::string &json, Checked &checked, std::string &why) {
  ptree record;
  try {
    std::istringstream in(json);
    boost::property_tree::read_json(in, record);
  } catch (const boost::property_tree::json_parser_error &e) {
    why = "not JSON: line " + std::to_string(e.line()) + ": " + e.message();
    return false;
  }
  const std::string format = record.get<std::string>("format", "");
  if (format != "torvane-check-report/1") {
    why = format.empty() ? "not a record of the self-check: no format"
                         : "not a record of the self-check: format " + format;
    return false;
  }
  try {
    checked.machine = Nullable(record, "machine/name").value_or("(no name)");
    checked.time = Child(record, "time").data();
    checked.verdict = Child(record, "verdict").data();
    for (const auto &[ignored, check] : Child(record, "checks"))
      if (Child(check, "passed").data() != "true")
        checked.failedChecks.push_back(Child(check, "name").data());
    const ptree &library = Child(record, "library");
    checked.path = Child(library, "path").data();
    checked.fileVersion = Nullable(library, "file_version");
    checked.sha256 = Nullable(library, "sha256");
    checked.authenticodeSha256 = Nullable(library, "authenticode_sha256");
    checked.signatureStatus = Child(library, "signature/status").data();
    checked.signer = Nullable(library, "signature/signer");
    const std::optional<std::string> listed = Nullable(library, "release/listed");
    if (listed)
      checked.listed = *listed == "true";
    checked.releaseName = Nullable(library, "release/name");
  } catch (const boost::property_tree::ptree_bad_path &e) {
    why = std::string("not a whole record: no ") + e.path<ptree::path_type>().dump();
    return false;
  }
  if (checked.verdict != "pass" && checked.verdict != "fail") {
    why = "not a whole record: verdict " + checked.verdict;
    return false;
  }
  return true;
}

Summary Summarise(const std::vector<std::string> &folders) {
  Summary summary;
  std::map<std::string, std::vector<Checked>> byMachine;
  for (const std::string &folder : folders) {
    std::vector<std::string> files;
    std::string error;
    if (!record::ListFiles(folder, ".json", files, error)) {
      summary.skipped.push_back({folder, "cannot be read: " + error});
      continue;
    }
    for (const std::string &file : files) {
      std::string bytes, why;
      Checked checked;
      if (!record::ReadWholeFile(file, bytes, why)) {
        summary.skipped.push_back({file, "cannot be read: " + why});
      } else if (!ReadChecked(bytes, checked, why)) {
        summary.skipped.push_back({file, why});
      } else {
        checked.file = file;
        byMachine[checked.machine].push_back(checked);
      }
    }
  }
  for (auto &[name, records] : byMachine) {
    const auto latest =
        std::max_element(records.begin(), records.end(), [](const Checked &a, const Checked &b) {
          return std::tie(a.time, a.file) < std::tie(b.time, b.file);
        });
    summary.machines.push_back({*latest, records.size() - 1, {}});
  }
  MarkAttention(summary);
  return summary;
}

} // namespace torvane::fleet
