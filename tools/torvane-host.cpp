// torvane-host: a small host that loads the filter library at run time, as
// a host application does, and matches operands with it.
//
//   torvane-host [--library PATH] --check [--report FILE]... [--report-in FOLDER]...
//                [--sbom FILE] [--host-copy FILE] [--library-sha256 HEX]
//                [--tool-sha256 HEX] [--other-package NAME --other-package-folder FOLDER]
//   torvane-host --host-folder FOLDER --other-package NAME --other-package-folder FOLDER
//   torvane-host --summary FOLDER... --report FILE... [--release BILL]
//   torvane-host [--library PATH] --version
//   torvane-host [--library PATH] --info
//   torvane-host [--library PATH] [--] OPERAND...
//   torvane-host [--library PATH]            (operands from standard input)
//
// Prints one line per operand: the operand, a tab, the count, then for each
// result a tab and code:text. Its exit statuses are tools/exit_status.h's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/torvane.h"
#include "interface/version.h"
#include "tools/check.h"
#include "tools/exit_status.h"
#include "tools/exports.h"
#include "tools/fleet/summary.h"
#include "tools/install/host_folder.h"
#include "tools/install/load_permit.h"
#include "tools/install/placement.h"
#include "tools/install/record_folder.h"
#include "tools/system/host.h"
#if defined(_WIN32)
#include "tools/system/system_libraries_win32.h"
#endif
#include "tools/record/bill.h"
#include "tools/record/files.h"
#include "tools/record/machine.h"
#include "tools/record/places.h"
#include "tools/record/record.h"
#include "tools/utf.h"

namespace {

using namespace torvane::tools;

// What the tool is asked to do.
enum class Mode { kMatch, kCheck, kHostFolder, kSummary, kInfo, kVersion, kHelp };

// The command line, parsed and checked.
struct Options {
  Mode mode = Mode::kMatch;
  std::string library;
  std::vector<std::string> reports, folders, summarised;
  std::optional<std::string> sbom, hostCopy, release, librarySha256, toolSha256;
  // The other architecture's package, by name, and its host's folder; the
  // host's folder compared with it alone (--host-folder).
  std::optional<std::string> otherPackage, otherPackageFolder, hostFolder;
  // The operands given as arguments; none means standard input.
  std::vector<std::string> operands;
};

// Matches operands and writes their lines, keeping its buffers from one
// operand to the next.
class Matcher {
public:
  explicit Matcher(const Exports &exports) : exports_(exports) {}

  // Returns false, printing nothing, when the operand is not valid UTF-8.
  bool Match(std::string_view operand) {
    if (operand.find('\0') != std::string_view::npos || !Utf8ToUtf16(operand, wide_))
      return false;
    uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    const uint16_t count = exports_.match(wide_.c_str(), &codes, &texts);
    line_.assign(operand);
    line_ += '\t';
    line_ += std::to_string(count);
    for (uint16_t j = 0; j < count; ++j) {
      line_ += '\t';
      line_ += std::to_string(codes[j]);
      line_ += ':';
      AppendUtf8(texts[j], line_);
    }
    line_ += '\n';
    if (count > 0)
      exports_.release(codes, texts, count);
    std::fwrite(line_.data(), 1, line_.size(), stdout);
    return true;
  }

private:
  const Exports &exports_;
  Utf16 wide_;
  std::string line_;
};

void Skipped(const char *what, unsigned long long number) {
  std::fprintf(stderr, "torvane-host: %s %llu: not valid UTF-8 text; skipped\n", what, number);
}

// Reads standard input line by line. Output is flushed only before a read
// that may wait, so a pipe gets its answers as soon as its input stops
// while a file is answered at full speed.
int MatchStandardInput(Matcher &matcher) {
  static char buffer[1 << 16];
  std::string pending;
  unsigned long long lineNumber = 0;
  int status = 0;
  // Only a whole line ending, LF or CR LF, is removed.
  const auto matchLine = [&](std::string_view line, bool ended) {
    ++lineNumber;
    if (ended && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!matcher.Match(line)) {
      Skipped("line", lineNumber);
      status = kOperandSkipped;
    }
  };
  for (;;) {
    std::fflush(stdout);
    const std::ptrdiff_t got = torvane::system::ReadStandardInput(buffer, sizeof buffer);
    if (got < 0) {
      std::fprintf(stderr, "torvane-host: cannot read standard input\n");
      return kUnreadableInput;
    }
    if (got == 0)
      break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        matchLine(chunk.substr(0, end), true);
      } else {
        pending.append(chunk.substr(0, end));
        matchLine(pending, true);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
  }
  if (!pending.empty())
    matchLine(pending, false);
  return status;
}

// The host's copy of the library against the package's bytes (those of
// the file checked, where the package names none): its bytes, or what a
// pending rename puts in its place.
torvane::record::Record::PlacedCopy CompareHostCopy(const std::string &given,
                                                    const std::optional<std::string> &ours,
                                                    const std::optional<std::string> &ourVersion,
                                                    bool atInstall, std::string &why) {
  using namespace torvane;
  install::PlacementFacts facts;
  facts.atInstall = atInstall;
  facts.hostCopy = system::FullPath(given);
  facts.checkedSha256 = ours;
  facts.checkedVersion = ourVersion;
  const record::HashedFile host = record::HashFile(facts.hostCopy);
  facts.hostSha256 = host.sha256;
  facts.hostUnread = host.readError;
  facts.hostVersion = host.pe.fileVersion;
  facts.staged = install::StagedReplacement(install::PendingRenames(), facts.hostCopy);
  if (facts.staged)
    facts.stagedSha256 = record::HashFile(*facts.staged).sha256;
  const install::PlacementDecision decision = install::DecidePlacement(facts);
  why = decision.why;
  return {facts.hostCopy, facts.hostSha256, install::PlacementWords(decision.placement),
          facts.staged,
          facts.staged ? std::optional(install::StagedFileWriters(*facts.staged)) : std::nullopt};
}

// The first of places (files, or folders) that one given before names
// too, by its full path with . and .. taken out where what it names is not
// there yet; none where each is another.
std::optional<std::string> GivenTwice(const std::vector<std::string> &places) {
  const auto full = [](const std::string &place) {
    std::filesystem::path path =
        std::filesystem::u8path(torvane::system::FullPath(place)).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
  };
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (full(places[i]) == full(places[j]))
        return places[i];
  return std::nullopt;
}

// The package's own files the check rests on, against the digests its
// custom action names, as they are and as pending renames leave them.
struct PackageFiles {
  std::string library; // the file of the package's library to check
  std::optional<torvane::record::Record::PlacedCopy> reference; // where its digest is named
  std::string problems; // one line each that cannot be rested on; empty where all can
};
PackageFiles ComparePackageFiles(const std::string &library,
                                 const std::optional<std::string> &librarySha256,
                                 const std::optional<std::string> &toolSha256) {
  using namespace torvane;
  const std::vector<std::string> pending = install::PendingRenames();
  PackageFiles files{library, {}, {}};
  const auto decide = [&](install::PackageFile kind, const std::string &path,
                          const std::string &sha256) {
    install::PackageFileFacts facts{kind,
                                    path,
                                    sha256,
                                    record::HashFile(path).sha256,
                                    install::StagedReplacement(pending, path),
                                    {}};
    if (facts.staged)
      facts.stagedSha256 = record::HashFile(*facts.staged).sha256;
    install::PackageFileDecision decision = install::DecidePackageFile(facts);
    if (!decision.problem.empty()) {
      std::fprintf(stderr, "torvane-host: %s\n", decision.problem.c_str());
      files.problems += (files.problems.empty() ? "" : "; ") + decision.problem;
    }
    return std::pair(facts, decision);
  };
  if (librarySha256) {
    const auto [facts, decision] = decide(install::PackageFile::kLibrary, library, *librarySha256);
    files.library = decision.checked;
    const install::Placement placement = !decision.problem.empty() ? install::Placement::kDiffers
                                         : decision.replacedAtRestart
                                             ? install::Placement::kPendingRestart
                                             : install::Placement::kInPlace;
    files.reference = {library, facts.sha256, install::PlacementWords(placement), facts.staged,
                       facts.staged ? std::optional(install::StagedFileWriters(*facts.staged))
                                    : std::nullopt};
  }
  if (toolSha256)
    decide(install::PackageFile::kTool, system::ProgramPath(), *toolSha256);
  return files;
}

// A folder as the package names it, without the "\." it ends one with so
// that its backslash quotes no quote.
std::string WithoutClosingDot(std::string folder) {
  const std::size_t size = folder.size();
  if (size > 2 && folder.back() == '.' && (folder[size - 2] == '\\' || folder[size - 2] == '/'))
    folder.resize(size - 2);
  return folder;
}

// The host's folder against the other architecture's package's
// (--other-package-folder), by identity: empty where they differ, else the
// line naming both packages. Each folder is named as given; the host's is
// identified by its full path.
std::string OtherPackageFolderTaken(const std::string &hostFolder, const std::string &fullPath,
                                    const Options &options) {
  using namespace torvane;
  install::HostFolderFacts facts;
  facts.hostFolder = WithoutClosingDot(hostFolder);
  facts.otherFolder = WithoutClosingDot(*options.otherPackageFolder);
  facts.thisPackage = std::string("Torvane ") + TORVANE_RELEASE + " (" + record::kProcessBits + ")";
  facts.otherPackage = *options.otherPackage;
  facts.host = install::IdentifyFolder(fullPath);
  facts.other = install::IdentifyFolder(facts.otherFolder);
  return install::HostFolderTaken(facts);
}

// --host-folder: the host's folder against the other package's alone,
// before anything is installed (nothing else is looked at, nothing is
// written); one line on standard error where it is taken.
int CompareHostFolder(const Options &options) {
  const std::string taken = OtherPackageFolderTaken(
      *options.hostFolder, torvane::system::FullPath(WithoutClosingDot(*options.hostFolder)),
      options);
  if (taken.empty())
    return kSuccess;
  std::fprintf(stderr, "torvane-host: %s\n", taken.c_str());
  return kCheckFails;
}

// The self-check, and its record where one is asked for. What is checked
// is the file at one full path, hashed before the check and after it; a
// host's copy given is compared with it last. The bill is read and every
// place of the record made sure of first, so that what stands in the way
// of a record is told before the check runs; a record in a folder of many
// has its names reserved there first, and released on every way out that
// writes no record. Every load goes through one permit. Where the
// package's digests are given, the library given and this tool must be the
// package's files; where a process holds the library given, its staged
// replacement of the package's bytes is checked in its place.
int Check(const Options &options) {
  using namespace torvane;
  const std::string &given = options.library;
  const std::vector<std::string> &folders = options.folders;
  const std::optional<std::string> &hostCopy = options.hostCopy;
  std::vector<std::string> reports = options.reports;
  std::optional<std::string> sbom = options.sbom;
  const PackageFiles packageFiles =
      ComparePackageFiles(system::FullPath(given), options.librarySha256, options.toolSha256);
  const std::string &path = packageFiles.library;
  std::vector<tools::CheckOutcome> outcomes;
  const install::LoadPermit permit(path);
  const tools::LibraryLoader load = [&permit](std::string &error) { return permit.Load(error); };
  const record::HashedFile hashed = record::HashFile(path);
  std::optional<record::Record::PlacedCopy> compared;
  std::vector<tools::CallerCheck> last;
  if (options.librarySha256 || options.toolSha256)
    last.push_back({"the package's own files hold its bytes, now or after a restart",
                    [&packageFiles] { return packageFiles.problems; }});
  if (hostCopy && options.otherPackageFolder)
    last.push_back(
        {"the host's folder is not the other architecture's package's", [&] {
           return OtherPackageFolderTaken(
               std::filesystem::u8path(*hostCopy).parent_path().u8string(),
               std::filesystem::u8path(system::FullPath(*hostCopy)).parent_path().u8string(),
               options);
         }});
  if (hostCopy)
    last.push_back({"the host's copy holds the bytes checked, now or after a restart", [&] {
                      std::string why;
                      compared = CompareHostCopy(
                          *hostCopy, options.librarySha256 ? options.librarySha256 : hashed.sha256,
                          hashed.pe.fileVersion, options.librarySha256.has_value(), why);
                      return why;
                    }});
  const auto told = [&compared](bool holds) {
    if (compared)
      std::printf("host's copy  %s: %s\n", compared->path.c_str(), compared->placement.c_str());
    return holds ? kSuccess : kCheckFails;
  };
  std::string error;
  std::optional<record::Bill> bill;
  if (sbom && !record::ReadBill(*sbom, bill.emplace(), error)) {
    std::fprintf(stderr, "torvane-host: cannot read the bill of materials: %s\n", error.c_str());
    return kUnreadableInput;
  }
  const bool named = sbom.has_value();
  if (reports.empty() && folders.empty() && !named)
    return told(tools::CheckLibrary(path, load, stdout, outcomes, last, permit.why()));
  const std::vector<std::string> *const placeLists[] = {&reports, &folders};
  for (const std::vector<std::string> *places : placeLists)
    if (const std::optional<std::string> twice = GivenTwice(*places)) {
      std::fprintf(stderr, "torvane-host: cannot write the record: %s: given twice\n",
                   twice->c_str());
      return kUnwritableOutput;
    }
  const auto start = std::chrono::system_clock::now();
  const auto started = std::chrono::steady_clock::now();
  if (!named && (sbom = record::InstalledBill()) &&
      !record::ReadBill(*sbom, bill.emplace(), error)) {
    std::fprintf(stderr, "torvane-host: cannot read the bill of materials: %s\n", error.c_str());
    return kUnreadableInput;
  }
  const record::MachineFacts machine = record::DescribeMachine();
  std::vector<std::string> reserved;
  const auto unwritable = [&reserved](const std::string &why) {
    for (const std::string &base : reserved)
      record::ReleaseRecordBase(base);
    std::fprintf(stderr, "torvane-host: cannot write the record: %s\n", why.c_str());
    return kUnwritableOutput;
  };
  for (const std::string &folder : folders) {
    std::string base;
    if (!install::GuardRecordFolder(folder, error) || !record::MakeFolders(folder, error) ||
        !record::ReserveRecordBase(folder, machine.name.value_or(""), record::UtcText(start), base,
                                   error))
      return unwritable(error);
    reserved.push_back(base);
  }
  reports.insert(reports.end(), reserved.begin(), reserved.end());
  if (!record::CheckRecordPlaces(reports, error))
    return unwritable(error);
  // What may not be loaded is not loaded to see which file the loader maps.
  last.insert(last.begin(), {"the file checked is the file hashed", [&] {
                               const std::string changed =
                                   record::CompareHashes(hashed, record::HashFile(path));
                               if (!changed.empty() || !permit.allowed())
                                 return changed;
                               std::string error;
                               return record::CompareLoaded(permit.Load(error).get(), path);
                             }});
  const bool holds = tools::CheckLibrary(path, load, stdout, outcomes, last, permit.why());
  std::fflush(stdout);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  record::Record made = record::MakeRecord(given, path, hashed, machine, start, took.count(),
                                           outcomes, bill, load, permit.why());
  made.hostCopy = compared;
  made.referenceCopy = packageFiles.reference;
  if (!reports.empty() && !record::WriteRecordPlaces(reports, record::RecordJson(made),
                                                     record::RecordPage(made), error))
    return unwritable(error);
  // Where a record went under a name of the tool's own.
  for (const std::string &base : reserved)
    std::printf("record  %s.json, %s.html\n", base.c_str(), base.c_str());
  std::printf("%s\n", record::QualificationWords(made).c_str());
  // A bill named, as the check at install names its package's, must list
  // the file; one only found beside the tool is reported, and the exit
  // status stays the contract's.
  return told(holds && (!named || record::ReleasedLibrary(made) == true));
}

// The fleet's summary of the records under the folders, judged against
// the release's bill where one is given, written to each --report place as
// FILE.json, FILE.html and FILE.csv, all or none.
int Summarise(const Options &options) {
  using namespace torvane;
  const std::vector<std::string> &reports = options.reports;
  const std::optional<std::string> &release = options.release;
  std::string error;
  const std::vector<std::string> kinds = {".json", ".html", ".csv"};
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
    const std::optional<std::string> found = record::BillOfRelease(*release);
    if (!found) {
      std::fprintf(stderr, "torvane-host: cannot read the release: %s: no sbom.cdx.json there\n",
                   release->c_str());
      return kUnreadableInput;
    }
    if (!record::ReadBill(*found, bill.emplace(), error)) {
      std::fprintf(stderr, "torvane-host: cannot read the release: %s\n", error.c_str());
      return kUnreadableInput;
    }
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // This run's own outputs, where an earlier run left them in a folder
  // summarised, are no input of it.
  std::vector<std::string> own;
  for (const std::string &report : reports)
    own.push_back(report + ".json");
  fleet::Summary summary = fleet::Summarise(options.summarised, bill, now, own);
  summary.toolVersion = TORVANE_RELEASE;
  summary.toolSha256 = record::HashFile(system::ProgramPath()).sha256;
  for (const fleet::Passed &skipped : summary.skipped)
    std::fprintf(stderr, "torvane-host: %s: skipped: %s\n", ConsoleText(skipped.file).c_str(),
                 ConsoleText(skipped.why).c_str());
  for (const fleet::Passed &left : summary.leftOut)
    std::fprintf(stderr, "torvane-host: %s: left out: %s\n", ConsoleText(left.file).c_str(),
                 ConsoleText(left.why).c_str());
  for (const fleet::Passed &other : summary.secondNames)
    std::fprintf(stderr, "torvane-host: %s: second name: %s\n", ConsoleText(other.file).c_str(),
                 ConsoleText(other.why).c_str());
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
  if (bill)
    std::printf("%zu qualified, %zu not qualified, ", totals.qualified, totals.notQualified);
  else
    std::printf("not compared with a release, ");
  std::printf("%zu not validly signed, %zu libraries, %zu versions, %zu files skipped\n",
              totals.notValidlySigned, totals.libraryDigests, totals.libraryVersions,
              summary.skipped.size());
  std::fflush(stdout);
  // Each output made once and moved, never copied: a fleet's are large.
  record::PlaceFiles outputs;
  outputs.emplace_back(".json", fleet::SummaryJson(summary));
  outputs.emplace_back(".html", fleet::SummaryPage(summary));
  outputs.emplace_back(".csv", fleet::SummaryCsv(summary));
  if (!record::WritePlaces(reports, outputs, error)) {
    std::fprintf(stderr, "torvane-host: cannot write the summary: %s\n", error.c_str());
    return kUnwritableOutput;
  }
  return fleet::SummaryStatus(summary);
}

void Usage(FILE *to) {
  std::fputs(
      "usage: torvane-host [--library PATH] --check [--report FILE]... [--report-in FOLDER]...\n"
      "                    [--sbom FILE] [--host-copy FILE] [--library-sha256 HEX]\n"
      "                    [--tool-sha256 HEX]\n"
      "       torvane-host --host-folder FOLDER --other-package NAME\n"
      "                    --other-package-folder FOLDER\n"
      "       torvane-host --summary FOLDER... --report FILE... [--release BILL]\n"
      "       torvane-host [--library PATH] --version\n"
      "       torvane-host [--library PATH] --info\n"
      "       torvane-host [--library PATH] [--] OPERAND...\n"
      "       torvane-host [--library PATH]   (operands from standard input, one a line)\n"
      "\n"
      "  --library PATH  the filter library to load (default: the one installed with\n"
      "                  torvane-host)\n"
      "  --check         check the library's contract on this machine, one line a check;\n"
      "                  exit status 0 when every check holds, 1 otherwise; with a bill,\n"
      "                  a last line says whether it is the released file (qualified)\n"
      "  --report FILE   with --check: also write its record, FILE.json and FILE.html;\n"
      "                  exit status 2 when it cannot be written\n"
      "  --report-in FOLDER  the same into FOLDER (made where missing), named after the\n"
      "                  computer, the release, the platform and the time\n"
      "  --summary FOLDER...  the records under the folders as one summary of the\n"
      "                  fleet: FILE.json, FILE.html and FILE.csv of each --report;\n"
      "                  exit status 0 when every machine's latest record is believed and\n"
      "                  passes (and, with --release, is qualified) and no row needs\n"
      "                  attention, 1 otherwise, plus 4 when an input was skipped (so 4:\n"
      "                  the fleet holds but a file was skipped; 5: both); 2 when the\n"
      "                  summary cannot be made\n"
      "  --release BILL  with --summary: judge every record against this release's\n"
      "                  sbom.cdx.json, or the folder it was unpacked into\n"
      "  --sbom FILE     the release's bill of materials that the library is compared\n"
      "                  with: exit status 1 also when it is not the released file, 2\n"
      "                  when the bill cannot be read (default, with a record: the one\n"
      "                  installed with torvane-host, which leaves the status as is)\n"
      "  --host-copy FILE  with --check: the copy a host loads, compared with the\n"
      "                  library checked: its bytes (in place), or a replacement with\n"
      "                  them pending for the next restart (pending restart: not\n"
      "                  qualified until a check after the restart); the check fails\n"
      "                  otherwise\n"
      "  --other-package NAME --other-package-folder FOLDER  with --host-copy: the\n"
      "                  other architecture's package and its host's folder; the check\n"
      "                  fails where the host's copy is in that same folder, however\n"
      "                  either is spelled\n"
      "  --host-folder FOLDER  with --other-package and --other-package-folder: only\n"
      "                  that comparison, for FOLDER, before a package installs there;\n"
      "                  exit status 1, with one line, where it is taken or cannot be told\n"
      "                  (a folder missing is none)\n"
      "  --library-sha256 HEX, --tool-sha256 HEX  with --check: the SHA-256 of the\n"
      "                  package's library and tool; where a replacement of the library\n"
      "                  with those bytes is pending for the next restart, that file is\n"
      "                  checked; the check fails where the library or this tool holds\n"
      "                  other bytes, or another replacement of either is pending\n"
      "  --version       this tool's version, and the library's version and PLC id\n"
      "  --info          the library's version and PLC id\n"
      "\n"
      "exit status:\n"
      "  0  success: every operand matched, the check holds, the fleet holds\n"
      "  1  an operand was skipped (not valid UTF-8); the check fails, or the file is\n"
      "     not the one a bill named with --sbom lists; a row of the fleet needs\n"
      "     attention\n"
      "  2  the command line is not one the tool takes; matching, --info, --version:\n"
      "     the library cannot be loaded or lacks an export; standard input, a bill or a\n"
      "     release cannot be read; a record or a summary cannot be written\n"
      "  4  with --summary: an input was skipped, added to 1 where the fleet fails too\n",
      to);
}

// Reads the command line into options: unknown, repeated and conflicting
// options are refused, each saying so in error, naming the option. A value
// is never empty nor an option (a file named so is given as ./--name).
std::optional<Options> ParseOptions(const std::vector<std::string> &arguments, std::string &error) {
  Options options;
  std::optional<std::string> library;
  std::vector<std::string> modes;
  // The options with a value given, in order, once each.
  std::vector<std::string> valued;
  const auto takeValue = [&](std::size_t &i, std::optional<std::string> &into) {
    const std::string &option = arguments[i];
    if (i + 1 == arguments.size() || arguments[i + 1].empty() ||
        arguments[i + 1].compare(0, 2, "--") == 0) {
      error = option + " needs a value";
      return false;
    }
    if (into) {
      error = option + " given twice";
      return false;
    }
    into = arguments[++i];
    if (std::find(valued.begin(), valued.end(), option) == valued.end())
      valued.push_back(option);
    return true;
  };
  const auto setMode = [&](Mode mode, const std::string &option) {
    if (std::find(modes.begin(), modes.end(), option) != modes.end()) {
      error = option + " given twice";
      return false;
    }
    modes.push_back(option);
    options.mode = mode;
    return true;
  };
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    std::optional<std::string> value;
    bool ok = true;
    if (argument == "--help") {
      options.mode = Mode::kHelp;
      return options;
    } else if (argument == "--library") {
      ok = takeValue(i, library);
    } else if (argument == "--sbom") {
      ok = takeValue(i, options.sbom);
    } else if (argument == "--host-copy") {
      ok = takeValue(i, options.hostCopy);
    } else if (argument == "--release") {
      ok = takeValue(i, options.release);
    } else if (argument == "--library-sha256") {
      ok = takeValue(i, options.librarySha256);
    } else if (argument == "--tool-sha256") {
      ok = takeValue(i, options.toolSha256);
    } else if (argument == "--other-package") {
      ok = takeValue(i, options.otherPackage);
    } else if (argument == "--other-package-folder") {
      ok = takeValue(i, options.otherPackageFolder);
    } else if (argument == "--report" || argument == "--report-in") {
      ok = takeValue(i, value);
      if (ok)
        (argument == "--report" ? options.reports : options.folders).push_back(*value);
    } else if (argument == "--check") {
      ok = setMode(Mode::kCheck, argument);
    } else if (argument == "--host-folder") {
      ok = setMode(Mode::kHostFolder, argument) && takeValue(i, options.hostFolder);
    } else if (argument == "--info") {
      ok = setMode(Mode::kInfo, argument);
    } else if (argument == "--version") {
      ok = setMode(Mode::kVersion, argument);
    } else if (argument == "--summary") {
      ok = setMode(Mode::kSummary, argument);
      while (ok && i + 1 < arguments.size() && arguments[i + 1].compare(0, 2, "--") != 0)
        options.summarised.push_back(arguments[++i]);
    } else if (argument == "--") {
      ++i;
      break;
    } else if (argument.compare(0, 2, "--") == 0) {
      error = "unknown option " + argument;
      return std::nullopt;
    } else {
      break;
    }
    if (!ok)
      return std::nullopt;
  }
  options.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  options.library = library.value_or(torvane::system::DefaultLibraryPath());

  // --version with --info is --version, which says all that --info does.
  const auto given = [&modes](const char *option) {
    return std::find(modes.begin(), modes.end(), option) != modes.end();
  };
  if (modes.size() == 2 && given("--version") && given("--info")) {
    options.mode = Mode::kVersion;
  } else if (modes.size() > 1) {
    error = modes[0] + " and " + modes[1] + " cannot go together";
    return std::nullopt;
  }
  const auto goesWith = [](Mode mode, const std::string &option) {
    if (option == "--library")
      return mode != Mode::kSummary;
    if (option == "--report")
      return mode == Mode::kCheck || mode == Mode::kSummary;
    if (option == "--release")
      return mode == Mode::kSummary;
    if (option == "--host-folder" || option == "--other-package" ||
        option == "--other-package-folder")
      return mode == Mode::kCheck || mode == Mode::kHostFolder;
    return mode == Mode::kCheck;
  };
  for (const std::string &option : valued) {
    if (goesWith(options.mode, option))
      continue;
    if (options.mode == Mode::kSummary)
      error = option + " does not go with --summary";
    else
      error = option + " goes with " +
              (option == "--release"  ? "--summary"
               : option == "--report" ? "--check or --summary"
                                      : "--check");
    return std::nullopt;
  }
  if (options.mode == Mode::kSummary && options.summarised.empty()) {
    error = "--summary takes folders, and none is given";
    return std::nullopt;
  }
  if (options.mode == Mode::kSummary && options.reports.empty()) {
    error = "--summary needs --report FILE";
    return std::nullopt;
  }
  if (options.otherPackageFolder.has_value() != options.otherPackage.has_value() ||
      (options.otherPackageFolder && !options.hostCopy && !options.hostFolder) ||
      (options.hostFolder && !options.otherPackageFolder)) {
    error = "--other-package and --other-package-folder go together, with --host-copy or "
            "--host-folder";
    return std::nullopt;
  }
  if (options.mode != Mode::kMatch && !options.operands.empty()) {
    error = "operand " + options.operands.front() + " given with " + modes[0];
    return std::nullopt;
  }
  return options;
}

// Loads the library at path, as a host does, and hands its exports to use.
template <typename Use> int WithExports(const std::string &path, Use use) {
  const torvane::install::LoadPermit permit(torvane::system::FullPath(path));
  if (!permit.allowed()) {
    std::fprintf(stderr, "torvane-host: %s: %s\n", path.c_str(), permit.why().c_str());
    return kUnusableLibrary;
  }
  std::string error;
  const std::unique_ptr<torvane::system::SharedLibrary> library = permit.Load(error);
  if (!library) {
    std::fprintf(stderr, "torvane-host: %s: cannot load it: %s\n", path.c_str(), error.c_str());
    return kUnusableLibrary;
  }
  Exports exports;
  if (const char *missing = ResolveExports(*library, exports)) {
    std::fprintf(stderr, "torvane-host: %s: the library has no export %s\n", path.c_str(), missing);
    return kUnusableLibrary;
  }
  return use(exports);
}

// --info and --version: the library's version and PLC id; --version gives
// the tool's own and the library's path first.
int Describe(const Options &options) {
  const bool version = options.mode == Mode::kVersion;
  if (version)
    std::printf("torvane-host %s\n", TORVANE_RELEASE);
  return WithExports(options.library, [&](const Exports &exports) {
    if (version)
      std::printf("library\t%s\n", options.library.c_str());
    std::printf("version\t%s\nplc-id\t%u\n", VersionText(exports.getVersion()).c_str(),
                static_cast<unsigned>(exports.getPlcId()));
    return kSuccess;
  });
}

// The operands given, or standard input's lines, through the library.
int MatchOperands(const Options &options) {
  return WithExports(options.library, [&](const Exports &exports) {
    Matcher matcher(exports);
    int status = kSuccess;
    if (options.operands.empty()) {
      status = MatchStandardInput(matcher);
    } else {
      for (std::size_t i = 0; i < options.operands.size(); ++i) {
        if (!matcher.Match(options.operands[i])) {
          Skipped("argument", i + 1);
          status = kOperandSkipped;
        }
      }
    }
    std::fflush(stdout);
    return status;
  });
}

} // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  torvane::system::RestrictLibrarySearch();
#endif
  torvane::system::UseBinaryStandardStreams();
  static char output[1 << 16];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);

  std::string error;
  const std::optional<Options> options =
      ParseOptions(torvane::system::ProgramArguments(argc, argv), error);
  if (!options) {
    std::fprintf(stderr, "torvane-host: %s; see torvane-host --help\n", error.c_str());
    return kUsage;
  }
  switch (options->mode) {
  case Mode::kHelp:
    Usage(stdout);
    return kSuccess;
  case Mode::kCheck:
    return Check(*options);
  case Mode::kHostFolder:
    return CompareHostFolder(*options);
  case Mode::kSummary:
    return Summarise(*options);
  case Mode::kInfo:
  case Mode::kVersion:
    return Describe(*options);
  case Mode::kMatch:
    break;
  }
  return MatchOperands(*options);
}
