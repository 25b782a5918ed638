// A fleet's self-check records as one summary: each machine's latest
// record, what about it needs attention, and the fleet's totals; as JSON
// (fleet-summary.schema.json), a printable page and CSV.
#ifndef TORVANE_TOOLS_FLEET_SUMMARY_H
#define TORVANE_TOOLS_FLEET_SUMMARY_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace torvane::fleet {

// What the summary takes from one record.
struct Checked {
  std::string file; // the record's own file
  std::string machine;
  std::string time;
  std::string verdict;
  std::vector<std::string> failedChecks;
  std::string path;
  std::optional<std::string> fileVersion;
  std::optional<std::string> sha256;
  std::optional<std::string> authenticodeSha256;
  std::string signatureStatus;
  std::optional<std::string> signer;
  std::optional<bool> listed;
  std::optional<std::string> releaseName;
};

struct Machine {
  Checked latest;
  std::size_t olderRecords = 0;
  std::vector<std::string> attention; // why it is marked, in words
};

struct Skipped {
  std::string file;
  std::string why;
};

struct Summary {
  std::vector<Machine> machines; // by name
  struct Totals {
    std::size_t machines = 0, passing = 0, failing = 0, notListed = 0, notValidlySigned = 0,
                libraryDigests = 0, libraryVersions = 0;
  } totals;
  std::vector<Skipped> skipped;
};

// Reads every *.json under the folders: a record of format
// torvane-check-report/1 is summarised; any other file is skipped, with why.
// A folder that cannot be read is skipped too.
Summary Summarise(const std::vector<std::string> &folders);

// Reads one record's JSON; false, with why, for a file that is not one.
bool ReadChecked(const std::string &json, Checked &checked, std::string &why);

// Whether the fleet holds: records of at least one machine, and every
// machine's latest one passes and is listed.
bool FleetHolds(const Summary &summary);
// "listed", "not listed", or "not compared" where the record compared none.
const char *ListedWords(const std::optional<bool> &listed);

// The parts with between them, as "a; b".
std::string Joined(const std::vector<std::string> &parts, const char *between);

std::string SummaryJson(const Summary &summary);
std::string SummaryPage(const Summary &summary);
// RFC 4180: a header row, then a row a machine; CR LF line ends.
std::string SummaryCsv(const Summary &summary);

} // namespace torvane::fleet

#endif
