// The record of a self-check: what was checked, when, on which machine, of
// which exact file, signed by whom, and whether the release lists it; as
// JSON (check-report.schema.json) and as a printable page. Every fact comes
// from what was seen; where one could not be had, it is empty, and the
// record says why in words.
#ifndef TORVANE_TOOLS_RECORD_RECORD_H
#define TORVANE_TOOLS_RECORD_RECORD_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/check_outcome.h"
#include "tools/record/bill.h"
#include "tools/record/machine.h"
#include "tools/record/pe_file.h"
#include "tools/record/record_signing.h"
#include "tools/record/signature.h"

namespace torvane::record {

// A file's bytes as hashed at one moment.
struct HashedFile {
  std::optional<std::string> readError; // why it could not be read
  std::uint64_t size = 0;
  std::optional<std::string> sha256;
  PeFile pe;
};
HashedFile HashFile(const std::string &path);

// The check that the file hashed before the check is the file after it,
// and the file the loader mapped for path (library, loaded for it; none
// where it did not load). The detail of its failure, or empty where it
// holds.
std::string CompareHashes(const HashedFile &before, const HashedFile &after);
std::string CompareLoaded(const system::SharedLibrary *library, const std::string &path);

struct Record {
  std::optional<std::string> id;               // a random UUID, its own to each record
  std::optional<RecordSigner> signer;          // who signs its JSON; none where not asked
  std::chrono::system_clock::time_point start; // when the check began
  double durationSeconds = 0;
  MachineFacts machine;
  struct Tool {
    std::string version;
    std::string platform; // as the release's archives name it
    std::string path;
    std::optional<std::string> sha256;
    std::optional<std::string> authenticodeSha256;
    std::string signatureStatus;             // as the library's signature.status
    std::optional<std::string> signerSha256; // its signer's certificate, as the library's
    std::optional<std::string> signer;       // its signer's name, for the qualification's words
    // "file", "code" or "none" against the bill's entry for the tool, as
    // the library's match; nothing where not compared.
    std::optional<std::string> match;
    // The release's tool: the released file, or the released code validly
    // signed.
    std::optional<bool> listed;
  } tool;
  struct Library {
    std::string path;                      // full and canonical
    std::string givenPath;                 // as the command line gave it
    std::optional<std::string> loadedPath; // the file the loader mapped
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    std::optional<std::string> authenticodeSha256;
    std::optional<std::string> fileVersion;
    std::optional<std::string> productVersion;
    std::optional<unsigned> interfaceVersion;
    std::optional<unsigned> plcId;
    SignatureFacts signature;
    std::optional<std::string> sbom;
    std::optional<std::string> sbomSha256;
    std::optional<std::string> releaseVersion; // as the bill gives them
    std::optional<std::string> releaseCommit;
    std::optional<std::string> releasePlatform;
    // The signer of the release's files, where the bill is a signed
    // release's own; nothing for an unsigned build's bill.
    std::optional<std::string> releaseSigner;
    // "file" where the file's SHA-256 is the bill's (listed: the released
    // file); "code" where only its Authenticode digest is (the released
    // code, signed differently); "none"; nothing where not compared.
    std::optional<std::string> match;
    std::optional<bool> listed;
    std::optional<std::string> releaseName; // the bill's name of the file it matched
  } library;
  // A copy of the library against the package's bytes (the check at
  // install): the host's copy, where one was compared; the reference copy
  // in the package's folder, where the package's digest was given.
  struct PlacedCopy {
    std::string path;
    std::optional<std::string> sha256;
    std::string placement;             // "in place", "pending restart" or "differs"
    std::optional<std::string> staged; // what a pending rename puts in its place
    // Who else may change the staged file or its folders, one line each;
    // none where nothing is staged.
    std::optional<std::vector<std::string>> stagedWriters;
  };
  std::optional<PlacedCopy> hostCopy;
  std::optional<PlacedCopy> referenceCopy;
  std::vector<tools::CheckOutcome> checks;
  // Why a fact is empty, by its field's dotted name in the JSON.
  std::map<std::string, std::string> reasons;
};

// What a record is made of: the library at path (given so) as it was
// hashed before the check, the machine as described then, the check's
// outcomes, the bill where there is one, and the copies compared; the
// library is loaded for its answers through load, as the check loads it,
// and not at all where notLoaded says why it may not be.
struct RecordFacts {
  std::string given;
  std::string path;
  HashedFile hashed;
  MachineFacts machine;
  std::chrono::system_clock::time_point start;
  double durationSeconds = 0;
  std::vector<tools::CheckOutcome> checks;
  std::optional<Bill> bill;
  tools::LibraryLoader load;
  std::string notLoaded;
  std::optional<Record::PlacedCopy> hostCopy;
  std::optional<Record::PlacedCopy> referenceCopy;
};
Record MakeRecord(const RecordFacts &facts);

// A random (version 4) UUID, as "0f8fad5b-d9cb-469f-a165-70867728950e";
// nothing where the system gave no random bytes.
std::optional<std::string> NewRecordId();
// The time, UTC, ISO 8601: "2026-12-19T10:15:00Z"; any year from 0 to
// 9999, whatever the width of the C library's time_t.
std::string UtcText(std::chrono::system_clock::time_point time);
// RFC 3339 UTC ("2026-12-19T10:15:00Z", seconds' fractions allowed) as
// seconds since 1970; nothing for any other text.
std::optional<std::int64_t> UtcSeconds(const std::string &text);
// A system's answer as "0x800B0100".
std::optional<std::string> CodeText(const std::optional<std::uint32_t> &code);
std::size_t FailedChecks(const Record &record);
bool Passes(const Record &record);
// The contract holds and the file is the released one: the released file,
// or, against an unsigned build's bill, the released code under a valid
// signature; and so is the tool that checked it (tool.listed). False where
// any fails; nothing where the contract holds and nothing was compared.
std::optional<bool> ReleasedFiles(const Record &record);
// Why what the host loads is not yet known: its copy is replaced at the next
// restart by a staged file, whose bytes then are what it loads; none where
// the host's copy is not pending.
std::optional<std::string> PendingRestart(const Record &record);
// The installation qualification: ReleasedFiles, and false while the
// host's copy is pending restart.
std::optional<bool> Qualified(const Record &record);
// The same in words, as the page's headline and the console's last line
// say it: "QUALIFIED: the released file", "NOT QUALIFIED: ...", ...
std::string QualificationWords(const Record &record);
// Why the released code is not the release's against a signed release's
// bill, whose signer is releaseSigner: unsigned, or another signer named.
std::string SignedDifferently(const SignatureFacts &signature, const std::string &releaseSigner);
constexpr const char *kProcessBits = sizeof(void *) == 8 ? "64-bit" : "32-bit";

constexpr const char *kRecordFormat = "torvane-check-report/2";
std::string RecordJson(const Record &record);
std::string RecordPage(const Record &record);

} // namespace torvane::record

#endif
