// The fleet's summary as the tool makes it, from its folders to its outputs.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "interface/version.h"
#include "tools/exit_status.h"
#include "tools/fleet/summary.h"
#include "tools/qualify/modes.h"
#include "tools/record/bill.h"
#include "tools/record/places.h"
#include "tools/record/record.h"
#include "tools/system/host.h"
#include "tools/utf.h"

namespace torvane::qualify {

using namespace torvane::tools;

// The fleet's summary of the records under the folders, judged against
// the release's bill where one is given, written to each --report place as
// FILE.json, FILE.html and FILE.csv, all or none.
int Summarise(const Options &options) {
  const std::vector<std::string> &reports = options.reports;
  const std::optional<std::string> &release = options.release;
  std::string error;
  // These suffixes must stay the ones handed to WritePlaces below: a kind added only there would
  // be written without its place having been checked first.
  const std::vector<std::string> kinds = {".json", ".html", ".csv"};
  // Both tests of the places come before anything is read, so that a run that could not deliver
  // its outputs ends before the work of reading a fleet's records.
  if (const std::optional<std::string> twice = GivenTwice(reports)) {
    std::fprintf(stderr, "torvane-host: cannot write the summary: %s: given twice\n",
                 twice->c_str());
    return kUnwritableOutput;
  }
  if (!record::CheckRecordPlaces(reports, error, kinds)) {
    std::fprintf(stderr, "torvane-host: cannot write the summary: %s\n", error.c_str());
    return kUnwritableOutput;
  }
  std::optional<record::Bill> bill;
  if (release) {
    // A release that is no folder comes back unchanged and untested, so a mistyped file name gets
    // past this and is told by ReadBill below; nothing comes back only for a folder in which no
    // single bill was found.
    const std::optional<std::string> found = record::BillOfRelease(*release);
    if (!found) {
      std::fprintf(stderr, "torvane-host: cannot read the release: %s: no sbom.cdx.json there\n",
                   release->c_str());
      return kUnreadableInput;
    }
    // The emplace gives bill a value even where the reading fails, so the return is what keeps a
    // half-read bill from being compared with.
    if (!record::ReadBill(*found, bill.emplace(), error)) {
      std::fprintf(stderr, "torvane-host: cannot read the release: %s\n", error.c_str());
      return kUnreadableInput;
    }
  }
  // The clock is read once, in whole seconds, and handed on, so that the records are judged
  // against one moment however long the reading takes.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // This run's own outputs, where an earlier run left them in a folder
  // summarised, are no input of it.
  std::vector<std::string> own;
  // For a report place out/fleet this adds out/fleet.json; the page and the table of that place
  // are not named.
  for (const std::string &report : reports)
    own.push_back(report + ".json");
  // The summary names the program that made it by its release and by the digest of the program
  // file itself.
  fleet::MakingTool tool;
  tool.version = TORVANE_RELEASE;
  tool.sha256 = record::HashFile(system::ProgramPath()).sha256;
  // Without the option roots stays empty; a file of roots that was named but cannot be read ends
  // the run, rather than letting the summary go on as if none had been asked for.
  std::optional<fleet::RecordRoots> roots;
  if (options.recordRoots &&
      !fleet::ReadRecordRoots(*options.recordRoots, roots.emplace(), error)) {
    std::fprintf(stderr, "torvane-host: cannot read the record roots: %s\n", error.c_str());
    return kUnreadableInput;
  }
  // Everything below only prints this result or writes it out.
  const fleet::Summary summary = fleet::Summarise(options.summarised, bill, now, own, tool, roots);
  // What was passed over goes to stderr in four kinds, which leaves stdout with the machines'
  // lines and the totals alone.
  for (const fleet::Passed &skipped : summary.skipped)
    std::fprintf(stderr, "torvane-host: %s: skipped: %s\n", ConsoleText(skipped.file).c_str(),
                 ConsoleText(skipped.why).c_str());
  for (const fleet::Passed &aside : summary.setAside)
    std::fprintf(stderr, "torvane-host: %s: set aside: %s\n", ConsoleText(aside.file).c_str(),
                 ConsoleText(aside.why).c_str());
  for (const fleet::Passed &left : summary.leftOut)
    std::fprintf(stderr, "torvane-host: %s: left out: %s\n", ConsoleText(left.file).c_str(),
                 ConsoleText(left.why).c_str());
  for (const fleet::Passed &other : summary.secondNames)
    std::fprintf(stderr, "torvane-host: %s: second name: %s\n", ConsoleText(other.file).c_str(),
                 ConsoleText(other.why).c_str());
  // One line for each machine, its fields parted by tabs. The sixth field is there only where
  // something needs attention: two such notes a and b end the line with a tab and "a; b", while a
  // machine with none has five fields and no tab at the end.
  for (const fleet::Machine &machine : summary.machines) {
    const fleet::Checked &latest = machine.latest;
    std::printf("%s\t%s\t%s\t%s\t%s%s%s\n", ConsoleText(machine.name).c_str(),
                ConsoleText(machine.libraryPath).c_str(), ConsoleText(latest.time).c_str(),
                ConsoleText(latest.verdict).c_str(), fleet::ListingWords(latest.listing),
                machine.attention.empty() ? "" : "\t",
                ConsoleText(fleet::Joined(machine.attention, "; ")).c_str());
  }
  const fleet::Summary::Totals &totals = summary.totals;
  std::printf("%zu machines: %zu passing, %zu failing, %zu inconsistent, ", totals.machines,
              totals.passing, totals.failing, totals.inconsistent);
  // The two counts of qualified machines are printed only where a bill was read, so that zeros are
  // not taken for the result of a comparison never made.
  if (bill)
    std::printf("%zu qualified, %zu not qualified, ", totals.qualified, totals.notQualified);
  else
    std::printf("not compared with a release, ");
  std::printf("%zu not validly signed, %zu libraries, %zu versions, %zu files skipped\n",
              totals.notValidlySigned, totals.libraryDigests, totals.libraryVersions,
              summary.skipped.size());
  // Pushes the buffered lines out before the outputs are written, so that they come ahead of a
  // failure told on stderr.
  std::fflush(stdout);
  // Each output made once and moved, never copied: a fleet's are large.
  record::PlaceFiles outputs;
  outputs.emplace_back(".json", fleet::SummaryJson(summary));
  outputs.emplace_back(".html", fleet::SummaryPage(summary));
  outputs.emplace_back(".csv", fleet::SummaryCsv(summary));
  // A failed writing decides the exit status whatever the records say; the summary's own status is
  // returned only once the outputs are in place.
  if (!record::WritePlaces(reports, outputs, error)) {
    std::fprintf(stderr, "torvane-host: cannot write the summary: %s\n", error.c_str());
    return kUnwritableOutput;
  }
  return fleet::SummaryStatus(summary);
}

} // namespace torvane::qualify
