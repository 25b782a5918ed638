// The self-check as the tool runs it, with its record, and its list of checks.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/version.h"
#include "tools/exit_status.h"
#include "tools/install/host_folder.h"
#include "tools/install/load_permit.h"
#include "tools/install/placement.h"
#include "tools/install/record_folder.h"
#include "tools/qualify/check.h"
#include "tools/qualify/modes.h"
#include "tools/record/bill.h"
#include "tools/record/files.h"
#include "tools/record/machine.h"
#include "tools/record/places.h"
#include "tools/record/record.h"
#include "tools/record/record_signing.h"
#include "tools/system/host.h"

namespace torvane::qualify {

namespace {

using namespace torvane::tools;

// A copy of the library as the record names it: its placement in words,
// and who else may change what is staged in its place.
record::Record::PlacedCopy Placed(const std::string &path, const std::optional<std::string> &sha256,
                                  install::Placement placement,
                                  const std::optional<std::string> &staged) {
  record::Record::PlacedCopy copy;
  copy.path = path;
  copy.sha256 = sha256;
  copy.placement = install::PlacementWords(placement);
  copy.staged = staged;
  if (staged)
    copy.stagedWriters = install::StagedFileWriters(*staged);
  return copy;
}

// A folder as the package names it, without the "\\." it ends one with so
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
  install::HostFolderFacts facts;
  facts.hostFolder = WithoutClosingDot(hostFolder);
  facts.otherFolder = WithoutClosingDot(*options.otherPackageFolder);
  facts.thisPackage = std::string("Torvane ") + TORVANE_RELEASE + " (" + record::kProcessBits + ")";
  facts.otherPackage = *options.otherPackage;
  facts.host = install::IdentifyFolder(fullPath);
  facts.other = install::IdentifyFolder(facts.otherFolder);
  return install::HostFolderTaken(facts);
}

// The host's copy of the library against the package's bytes (those of
// the file checked, where the package names none): its bytes, or what a
// pending rename puts in its place.
record::Record::PlacedCopy CompareHostCopy(const std::string &given,
                                           const std::optional<std::string> &ours,
                                           const std::optional<std::string> &ourVersion,
                                           bool atInstall, std::string &why) {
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
  return Placed(facts.hostCopy, facts.hostSha256, decision.placement, facts.staged);
}

// The package's own files the check rests on, against the digests its
// custom action names, as they are and as pending renames leave them.
struct PackageFiles {
  std::string library;                                 // the file of the package's library to check
  std::optional<record::Record::PlacedCopy> reference; // where its digest is named
  std::string problems; // one line each that cannot be rested on; empty where all can
};
PackageFiles ComparePackageFiles(const std::string &library,
                                 const std::optional<std::string> &librarySha256,
                                 const std::optional<std::string> &toolSha256) {
  const std::vector<std::string> pending = install::PendingRenames();
  PackageFiles files;
  files.library = library;
  const auto decide = [&](install::PackageFile kind, const std::string &path,
                          const std::string &sha256) {
    install::PackageFileFacts facts;
    facts.kind = kind;
    facts.path = path;
    facts.packageSha256 = sha256;
    facts.sha256 = record::HashFile(path).sha256;
    facts.staged = install::StagedReplacement(pending, path);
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
    files.reference = Placed(library, facts.sha256, placement, facts.staged);
  }
  if (toolSha256)
    decide(install::PackageFile::kTool, system::ProgramPath(), *toolSha256);
  return files;
}

} // namespace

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
  std::vector<CallerCheck> last;
  if (options.librarySha256 || options.toolSha256)
    last.push_back({CheckName(kPackageFiles), [&packageFiles] { return packageFiles.problems; }});
  if (hostCopy && options.otherPackageFolder)
    last.push_back(
        {CheckName(kHostFolder), [&] {
           return OtherPackageFolderTaken(
               std::filesystem::u8path(*hostCopy).parent_path().u8string(),
               std::filesystem::u8path(system::FullPath(*hostCopy)).parent_path().u8string(),
               options);
         }});
  if (hostCopy)
    last.push_back({CheckName(kHostCopy), [&] {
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
    return told(CheckLibrary(path, load, stdout, outcomes, last, permit.why()));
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
  const auto unwritable = [&reserved](const std::string &why, const char *what = "write") {
    for (const std::string &base : reserved)
      record::ReleaseRecordBase(base);
    std::fprintf(stderr, "torvane-host: cannot %s the record: %s\n", what, why.c_str());
    return kUnwritableOutput;
  };
  // The key is found before any name is reserved or the check runs, so
  // that a record asked to be signed is never written unsigned.
  std::unique_ptr<record::RecordKey> key;
  if (options.signWith &&
      !(key = record::RecordKey::Open(*options.signWith, machine.name.value_or(""), error)))
    return unwritable(error, "sign");
  for (const std::string &folder : folders) {
    std::string base;
    if (!install::GuardRecordFolder(folder, error) || !record::MakeFolders(folder, error) ||
        !record::ReserveRecordBase(folder, machine.name.value_or(""), record::UtcText(start), base,
                                   error))
      return unwritable(error);
    reserved.push_back(base);
  }
  reports.insert(reports.end(), reserved.begin(), reserved.end());
  if (!record::CheckRecordPlaces(reports, error,
                                 key ? std::vector<std::string>{".json", ".html", ".json.p7s"}
                                     : std::vector<std::string>{".json", ".html"}))
    return unwritable(error);
  // What may not be loaded is not loaded to see which file the loader maps.
  last.insert(last.begin(), {CheckName(kFileHashed), [&] {
                               const std::string changed =
                                   record::CompareHashes(hashed, record::HashFile(path));
                               if (!changed.empty() || !permit.allowed())
                                 return changed;
                               std::string error;
                               return record::CompareLoaded(permit.Load(error).get(), path);
                             }});
  const bool holds = CheckLibrary(path, load, stdout, outcomes, last, permit.why());
  std::fflush(stdout);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  record::RecordFacts facts;
  facts.given = given;
  facts.path = path;
  facts.hashed = hashed;
  facts.machine = machine;
  facts.start = start;
  facts.durationSeconds = took.count();
  facts.checks = outcomes;
  facts.bill = bill;
  facts.load = load;
  facts.notLoaded = permit.why();
  facts.hostCopy = compared;
  facts.referenceCopy = packageFiles.reference;
  record::Record made = record::MakeRecord(facts);
  if (key)
    made.signer = key->signer();
  const std::string json = record::RecordJson(made);
  std::optional<std::string> signature;
  if (key && !key->Sign(json, signature.emplace(), error))
    return unwritable(error, "sign");
  if (!reports.empty() &&
      !record::WriteRecordPlaces(reports, json, record::RecordPage(made), error, signature))
    return unwritable(error);
  // Where a record went under a name of the tool's own.
  for (const std::string &base : reserved)
    std::printf("record  %s.json, %s.html%s\n", base.c_str(), base.c_str(),
                key ? (", " + base + ".json.p7s").c_str() : "");
  std::printf("%s\n", record::QualificationWords(made).c_str());
  // A bill named, as the check at install names its package's, must list
  // the file and the tool; one only found beside the tool is reported, and
  // the exit status stays the contract's.
  return told(holds && (!named || record::ReleasedFiles(made) == true));
}

int CompareHostFolder(const Options &options) {
  const std::string taken = OtherPackageFolderTaken(
      *options.hostFolder, system::FullPath(WithoutClosingDot(*options.hostFolder)), options);
  if (taken.empty())
    return tools::kSuccess;
  std::fprintf(stderr, "torvane-host: %s\n", taken.c_str());
  return tools::kCheckFails;
}

int ListChecks() {
  for (const ListedCheck &check : kCheckList)
    if (check.when)
      std::printf("%s  (%s)\n", check.name, check.when);
    else
      std::printf("%s\n", check.name);
  return tools::kSuccess;
}

} // namespace torvane::qualify
