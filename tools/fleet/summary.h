// A fleet's self-check records as one summary: for each machine and
// library path, its latest record, judged against a pinned release where
// one is given, what about it needs attention, and the fleet's totals; as
// JSON (fleet-summary.schema.json), a printable page and CSV. Records are
// files from a share: each is read within bounds and checked before it is
// believed.
#ifndef TORVANE_TOOLS_FLEET_SUMMARY_H
#define TORVANE_TOOLS_FLEET_SUMMARY_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/fleet/record_authentication.h"
#include "tools/record/bill.h"

namespace torvane::fleet {

constexpr const char *kSummaryFormat = "torvane-fleet-summary/2";
// Where no roots are given: every record is taken as it stands.
constexpr const char *kNotAuthenticated = "records not authenticated";

// How a record's library stands to the release it is judged against.
enum class Listing {
  kNotCompared, // no release given, or no digest of the library
  kFile,        // its SHA-256 is the bill's: the released file
  kCode,        // only its Authenticode digest is: the released code, signed differently
  kNone,        // neither: not a file of the release
};

// What the summary takes from one record, and its judgement of it.
struct Checked {
  std::string file;       // the record's own file
  std::string fileSha256; // of the record's own file
  std::string format;
  std::optional<std::string> id;
  std::optional<std::string> machine;  // machine.name
  std::string time;                    // as the record gives it
  std::optional<std::int64_t> seconds; // that time, where it is an RFC 3339 UTC time
  std::string verdict;
  std::vector<std::string> failedChecks;
  std::string toolVersion;
  std::optional<std::string> toolPlatform; // format 2 on
  std::string path;
  std::optional<std::string> fileVersion;
  std::optional<std::string> sha256;
  std::optional<std::string> authenticodeSha256;
  std::string signatureStatus;
  std::optional<std::string> signer;
  std::optional<std::string> signerSha256; // its certificate's fingerprint (format 2 on)
  std::optional<std::string> toolSha256;   // of the tool that made the record
  // Its Authenticode digest and signature (format 2 records of earlier
  // tools lack them: such a tool is judged by its SHA-256 alone).
  std::optional<std::string> toolAuthenticodeSha256;
  std::optional<std::string> toolSignatureStatus;
  std::optional<std::string> toolSignerSha256; // its signer's certificate (later tools)
  // How that tool stands to the release's entry for it, as the library's
  // listing; and whether it is the release's (the released file, or the
  // released code validly signed); null where not compared.
  Listing toolListing = Listing::kNotCompared;
  std::optional<bool> toolListed;
  // Why the record is not believed: its parts disagree, or its name or
  // time cannot be its own. Such a record counts as failing.
  std::vector<std::string> inconsistencies;
  Listing listing = Listing::kNotCompared;
  std::optional<std::string> releaseName; // the bill's name of the file matched
  // The host's copy as the check at install found it, where it compared
  // one: its path, "pending restart" (or "replaced at restart", as earlier
  // tools wrote it) or "in place", and the staged file.
  std::optional<std::string> hostPath, hostPlacement, hostStaged;
  std::optional<std::string> hostSha256; // the host's copy's bytes as found
  // The record of the same machine, newer and believed, that finds the
  // same host's copy in place holding the bytes this record checked: the
  // copy is no longer pending restart.
  std::optional<std::string> hostInPlaceIn;
  // The certificate fingerprint the record names as its signer
  // (record_signer.sha256); and who signed it, as its signature shows,
  // or kNotAuthenticated where records are not authenticated.
  std::optional<std::string> recordSigner;
  std::string authentication = kNotAuthenticated;
  // Contract held and the released file (or the released code, validly
  // signed), and the host's copy not pending restart; null where nothing
  // was compared.
  std::optional<bool> qualified;
};

struct Machine {
  std::string name; // "(no name)" where its records give none
  std::string libraryPath;
  Checked latest;
  std::size_t olderRecords = 0;
  std::vector<std::string> attention; // why it is marked, in words
  // A record set aside that names this machine and is newer than every
  // record the row holds: the file and why, in words.
  std::optional<std::string> newerSetAside;
  // The staged file of a host's copy pending restart in any of the row's
  // records ("a staged file" where none is named), whichever it shows.
  std::optional<std::string> pendingStaged;
};

struct Passed {
  std::string file;
  std::string why;
};

struct Input {
  std::string file;
  std::string sha256;
};

struct Summary {
  std::string made; // when, UTC
  std::string toolVersion;
  std::optional<std::string> toolSha256;
  std::vector<std::string> folders; // each folder once
  std::optional<record::Bill> release;
  // The signer every copy of the release's is compared with: the
  // certificate a signed release's bill names, never one that records
  // give; and where it comes from, or why there is none, in words.
  std::optional<std::string> referenceSigner;
  std::string referenceSignerWords;
  // The roots records are authenticated under, where given; and what
  // that means, in words (kNotAuthenticated without them).
  std::optional<std::string> recordRoots;
  std::string authenticationWords = kNotAuthenticated;
  std::vector<Machine> machines; // by name, then library path
  struct Totals {
    std::size_t machines = 0, passing = 0, failing = 0, inconsistent = 0, qualified = 0,
                notQualified = 0, notValidlySigned = 0, libraryDigests = 0, libraryVersions = 0;
  } totals;
  std::vector<Input> inputs;   // every file read, with its SHA-256
  std::vector<Passed> skipped; // inputs that are no record, or cannot be read
  // Records (and files under records' names) that are no evidence under
  // the roots: counted for no machine and against none.
  std::vector<Passed> setAside;
  std::vector<Passed> leftOut; // the summary's own outputs
  // The other names (hard links) of files read, each with the name it was
  // read under.
  std::vector<Passed> secondNames;
};

// How the summary's own JSON starts, enough to know it by.
constexpr const char *kSummaryStart = "{\n  \"format\": \"torvane-fleet-summary/";

// What reading one file found.
enum class Read { kRecord, kOwnOutput, kNotARecord };
// Reads one file's JSON, named file, as a record. A file that says it is
// a record (by its format or its name as --report-in gives it) but is not
// a whole one is kRecord all the same, inconsistent, its machine, release,
// platform and time those of its name: breaking a record never hides it.
// kOwnOutput, with why, for a summary's JSON (its format, made, machines
// and totals) under a name that is no record's; kNotARecord, with why, for
// anything else. Where larger,
// json is only the start of a file past the size limit.
Read ReadChecked(const std::string &json, const std::string &file, Checked &checked,
                 std::string &why, bool larger = false);
// Whether the record's file name is the one --report-in gives its content
// (its machine, release, platform and time, "-2", "-3", ... after).
bool NamedForContent(const Checked &checked);
// A machine a record (or a file under a record's name) names, and when:
// by its content and by its file's name, each that gives one.
struct Claim {
  std::string machine;
  std::int64_t seconds = 0;
};
std::vector<Claim> ClaimsOf(const Checked &checked);
// A record set aside, as listed, and what it claims.
struct SetAsideRecord {
  Passed aside;
  std::vector<Claim> claims;
};

// Checks a record read before it is believed (its counts, verdict and
// checks, its time against now, its file's name against its content), and
// judges its library against the release where one is given.
void Judge(Checked &checked, const std::optional<record::Bill> &release, std::int64_t now);

// Whether the record's host's copy is to be replaced at the next restart,
// and no newer record has found it in place since.
bool PendingRestart(const Checked &checked);
// The record's qualification from its judgement (against the release,
// where one is given), as Judge gives it; again after hostInPlaceIn is set.
void Qualify(Checked &checked, const std::optional<record::Bill> &release);

// The summary of records read and judged: a row for each machine name and
// library path, and its marks. A host's copy pending restart is cleared by
// a newer record of its machine that finds the same copy (its path, as
// Windows compares paths) in place, in whichever row; until then every
// row holding such a record is marked and not qualified, whatever record
// it shows. A record set aside newer than every record of a row whose
// machine it names (ASCII case aside) marks that row, and it is not
// qualified: a newer record must not be hidden by spoiling it.
Summary SummariseRecords(std::vector<Checked> records, const std::optional<record::Bill> &release,
                         const std::vector<SetAsideRecord> &setAside = {});

// The tool that makes a summary, as the summary names it.
struct MakingTool {
  std::string version;
  std::optional<std::string> sha256;
};
// Reads every *.json under the folders (each folder once, links never
// followed, regular files only, each within bounds) and summarises them,
// judged at now against the release where one is given, as made by tool;
// the files named as ownOutputs (this run's own, to be written over) are
// left out, by their folder and name. A file of several names (hard links)
// is read once, under the name that fits it as a record best, the others
// listed. Where roots are given, only records that are evidence under
// them are summarised (WhyNoEvidence), and of those only one that holds
// its identifier alone; every other is set aside, with why.
Summary Summarise(const std::vector<std::string> &folders,
                  const std::optional<record::Bill> &release, std::int64_t now,
                  const std::vector<std::string> &ownOutputs = {}, const MakingTool &tool = {},
                  const std::optional<RecordRoots> &roots = std::nullopt);

// Whether the fleet holds: rows for at least one machine, every one's
// latest record believed and passing, and, against a release, qualified;
// and no row needing attention, of any kind.
bool FleetHolds(const Summary &summary);
// The tool's exit status for a summary made: kSuccess where the fleet
// holds, kFleetFails where it does not, plus kInputSkipped where an input
// was skipped or a record set aside.
int SummaryStatus(const Summary &summary);

// The words for a listing: "the released file", ...; its key in the JSON
// and the CSV: "file", "code", "none", "not-compared".
const char *ListingWords(Listing listing);
const char *ListingKey(Listing listing);

// The parts with between them, as "a; b".
std::string Joined(const std::vector<std::string> &parts, const char *between);
// A CSV field: the text as the console shows it (ConsoleText: no line
// break, tab or format character is left), a leading ' where a spreadsheet
// would take it for a formula (=, +, -, @ first), quoted where it holds a
// comma or a quote.
std::string CsvField(const std::string &text);
std::string SummaryJson(const Summary &summary);
std::string SummaryPage(const Summary &summary);
// RFC 4180: a header row, then a row a machine; CR LF line ends.
std::string SummaryCsv(const Summary &summary);

} // namespace torvane::fleet

#endif
