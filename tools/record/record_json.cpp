/*
 * Turns a filled-in Record into the text of its JSON report. RecordJson builds one object tree,
 * placing each value under its field's dotted name, and renders it as indented text only at the
 * end. Optional facts go through Nullable, so an empty one stays distinct from zero or an empty
 * string, and the record's reasons follow as a map of their own. The totals and verdicts are not
 * read from stored fields but worked out from the same record as it is written.
 */
#include <cmath>
#include <utility>

#include "tools/record/json_text.h"
#include "tools/record/record.h"
#include "tools/utf.h"

namespace torvane::record {

namespace json = boost::json;

namespace {

// Widens the count to 64 bits so that it takes the same Nullable path as the file size; an empty
// count stays empty and never becomes 0.
json::value Count(const std::optional<unsigned> &count) {
  return Nullable(count ? std::optional<std::uint64_t>(*count) : std::nullopt);
}

void PutSignature(json::object &root, const SignatureFacts &signature) {
  Put(root, field::kSignatureStatus, signature.status);
  Place(root, "library.signature.code") = Nullable(CodeText(signature.code));
  Place(root, "library.signature.message") = Nullable(signature.message);
  Place(root, "library.signature.revocation") = Nullable(signature.revocation);
  Put(root, field::kSigner, signature.signer);
  Put(root, field::kSignerSha256, signature.signerSha256);
  Place(root, "library.signature.signer_subject") = Nullable(signature.signerSubject);
  Place(root, "library.signature.issuer") = Nullable(signature.issuer);
  // The reference is taken before the test, so the field has its place even where there is no
  // timestamp.
  json::value &timestamp = Place(root, "library.signature.timestamp");
  // Either half is enough for an object: a time with no known authority still gives both keys, the
  // authority empty.
  if (signature.timestampTime || signature.timestampAuthority)
    timestamp = {{"time", Nullable(signature.timestampTime)},
                 {"authority", Nullable(signature.timestampAuthority)}};
}

} // namespace

std::string RecordJson(const Record &record) {
  const Record::Library &library = record.library;
  const MachineFacts &machine = record.machine;
  json::object root;
  Put(root, field::kFormat, std::string(kRecordFormat));
  Put(root, field::kId, record.id);
  // Used up before the next Put into root: adding keys to a Boost.JSON object may move its values
  // and leave this reference dangling. The same holds for reasons and checks below.
  json::object &signer = Place(root, "record_signer").emplace_object();
  // Written in both cases; subject and sha256 are left out altogether, not null, where nobody
  // signs.
  signer["signed"] = record.signer.has_value();
  if (record.signer) {
    signer["subject"] = record.signer->subject;
    signer["sha256"] = record.signer->sha256;
  }
  Put(root, field::kTime, UtcText(record.start));
  // Milliseconds, as the clock measures no finer.
  Place(root, "duration_s") = std::round(record.durationSeconds * 1000) / 1000;
  Place(root, "user") = Nullable(machine.account);
  Put(root, field::kMachineName, machine.name);
  Place(root, "machine.os.name") = Nullable(machine.osName);
  Place(root, "machine.os.version") = Nullable(machine.osVersion);
  Place(root, "machine.os.build") = Nullable(machine.osBuild);
  Place(root, "machine.architecture") = Nullable(machine.architecture);
  // The width this program was built for, not the machine's: a 32-bit build on 64-bit Windows
  // gives "32-bit" here.
  Place(root, "machine.process") = kProcessBits;
  Place(root, "machine.wow64") = machine.wow64;
  Put(root, field::kToolVersion, record.tool.version);
  Put(root, field::kToolPlatform, record.tool.platform);
  Place(root, "tool.path") = record.tool.path;
  Put(root, field::kToolSha256, record.tool.sha256);
  Put(root, field::kToolAuthenticodeSha256, record.tool.authenticodeSha256);
  Put(root, field::kToolSignatureStatus, record.tool.signatureStatus);
  Put(root, field::kToolSignerSha256, record.tool.signerSha256);
  Place(root, "tool.match") = Nullable(record.tool.match);
  Place(root, "tool.listed") = Nullable(record.tool.listed);
  Put(root, field::kLibraryPath, library.path);
  Place(root, "library.given_path") = library.givenPath;
  // True where either path changes when made valid UTF-8, which tells a reader that the text may
  // not be the exact name on disk.
  Place(root, "library.path_replaced") = tools::ValidUtf8(library.path) != library.path ||
                                         tools::ValidUtf8(library.givenPath) != library.givenPath;
  Place(root, "library.loaded_path") = Nullable(library.loadedPath);
  Place(root, "library.size") = Nullable(library.size);
  Put(root, field::kSha256, library.sha256);
  Put(root, field::kAuthenticodeSha256, library.authenticodeSha256);
  Put(root, field::kFileVersion, library.fileVersion);
  Place(root, "library.product_version") = Nullable(library.productVersion);
  Place(root, "library.interface_version") = Count(library.interfaceVersion);
  Place(root, "library.plc_id") = Count(library.plcId);
  PutSignature(root, library.signature);
  Place(root, "library.release.sbom") = Nullable(library.sbom);
  Place(root, "library.release.sbom_sha256") = Nullable(library.sbomSha256);
  Place(root, "library.release.version") = Nullable(library.releaseVersion);
  Place(root, "library.release.commit") = Nullable(library.releaseCommit);
  Place(root, "library.release.platform") = Nullable(library.releasePlatform);
  Place(root, "library.release.signer_sha256") = Nullable(library.releaseSigner);
  Place(root, "library.release.match") = Nullable(library.match);
  Place(root, "library.release.listed") = Nullable(library.listed);
  Place(root, "library.release.name") = Nullable(library.releaseName);
  // Pointers to the optionals, so nothing is copied; a copy that was not compared gets no key at
  // all.
  for (const auto &[name, copy] : {std::pair(std::string("host_copy"), &record.hostCopy),
                                   std::pair(std::string("reference_copy"), &record.referenceCopy)})
    if (*copy) {
      // Null where the record holds no list of writers, but an empty array where the list is there
      // with nobody on it.
      json::value writers = nullptr;
      if ((*copy)->stagedWriters)
        writers = json::array((*copy)->stagedWriters->begin(), (*copy)->stagedWriters->end());
      Place(root, name) = {{"path", (*copy)->path},
                           {"sha256", Nullable((*copy)->sha256)},
                           {"placement", (*copy)->placement},
                           {"staged", Nullable((*copy)->staged)},
                           {"staged_writers", writers}};
    }
  json::object &reasons = Place(root, "reasons").emplace_object();
  // Indexed directly rather than through Place, so a dotted name such as "library.sha256" stays
  // one flat key.
  for (const auto &[field, why] : record.reasons)
    reasons[field] = why;
  json::array &checks = Place(root, field::kChecks).emplace_array();
  for (const tools::CheckOutcome &check : record.checks) {
    // Valid only until the next emplace_back, which may move the array's elements.
    json::object &outcome = checks.emplace_back(json::object()).get_object();
    Put(outcome, field::kCheckName, check.name);
    Put(outcome, field::kCheckPassed, check.passed);
    // A passed check gives null even if its outcome carries some detail.
    outcome["detail"] = check.passed ? json::value(nullptr) : json::value(check.detail);
  }
  const std::size_t failed = FailedChecks(record);
  // With 5 checks of which 2 failed, passed is 3 and failed is 2.
  Put(root, field::kPassed, static_cast<std::uint64_t>(record.checks.size() - failed));
  Put(root, field::kFailed, static_cast<std::uint64_t>(failed));
  Put(root, field::kVerdict, std::string(Passes(record) ? "pass" : "fail"));
  // Has three states: empty means that nothing was compared, which is not the same as false.
  Place(root, "qualified") = Nullable(Qualified(record));
  Place(root, "qualification") = QualificationWords(record);
  return IndentedJson(root);
}

} // namespace torvane::record
