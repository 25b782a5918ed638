/*
 * Turns a record into the text of an HTML page, in a single pass from top to bottom. RecordPage
 * first writes the head and the verdict, then fills a Page section by section, and ends with the
 * checks and an empty sign-off table. Page gathers everything in one string and remembers whether
 * a table is open, so a new section can end the one before it. Each typed Row overload turns its
 * value into optional text and hands it to the text overload, the one place where a value is
 * escaped or its absence explained. Raw markup may follow a section only after Close.
 */
#include <cstdio>
#include <tuple>

#include "tools/exports.h"
#include "tools/record/html.h"
#include "tools/record/record.h"
#include "tools/utf.h"

namespace torvane::record {

namespace {

// The page's tables, a row a fact: each row names the record's field it
// shows (data-field), and shows its value, or why it has none; a gloss
// for the reader may follow the value.
class Page {
public:
  // Keeps a reference, not a copy, so the record must outlive the page.
  explicit Page(const Record &record) : record_(record) {}

  // Ends the table before it, so sections can follow one another without a Close between them. The
  // title goes in unescaped.
  void Section(const char *title) {
    Close();
    text_ += std::string("<h2>") + title + "</h2>\n<table>\n";
    open_ = true;
  }
  // Only the value and the reason are escaped. Label, field, gloss and style go in as they are:
  // callers may put markup such as <b> in a gloss, but must escape any text there that comes from
  // the record.
  void Row(const char *label, const char *field, const std::optional<std::string> &value,
           const std::string &gloss = "", const char *style = nullptr) {
    text_ += std::string("<tr data-field=\"") + field + "\"><th>" + label + "</th><td>";
    if (value) {
      text_ += style ? std::string("<span class=\"") + style + "\">" : std::string();
      text_ += HtmlEscaped(*value);
      text_ += style ? "</span>" : "";
    } else {
      // The field is also the key into the record's reasons, so its spelling must match the key
      // the reason was stored under, or the reader sees a bare "none". A value that is present but
      // empty does not come here: it gives an empty cell.
      const auto reason = record_.reasons.find(field);
      text_ +=
          "<i>" + HtmlEscaped(reason != record_.reasons.end() ? reason->second : "none") + "</i>";
    }
    if (!gloss.empty())
      text_ += "<span class=\"gloss\">" + gloss + "</span>";
    text_ += "</td></tr>\n";
  }
  // A bare string literal passed as the value would land here, since a pointer converts to bool
  // before it converts to an optional, and would show as "yes". Hence callers wrap literal text in
  // std::optional<std::string>.
  void Row(const char *label, const char *field, bool value, const std::string &gloss = "") {
    Row(label, field, std::optional<std::string>(value ? "yes" : "no"), gloss);
  }
  // Takes optional numbers. An optional string fits this template as well, but the plain overload
  // wins the tie, so std::to_string is not asked for a string. An absent number stays absent and
  // still gets its reason.
  template <typename Number>
  void Row(const char *label, const char *field, const std::optional<Number> &value,
           const std::string &gloss = "") {
    Row(label, field,
        value ? std::optional<std::string>(std::to_string(*value)) : std::optional<std::string>(),
        gloss);
  }
  // Nothing is escaped here: the caller escapes what it puts in.
  void Raw(const std::string &html) { text_ += html; }
  // Does nothing when no table is open, so calling it twice, or before the first section, is
  // harmless.
  void Close() {
    if (open_)
      text_ += "</table>\n";
    open_ = false;
  }
  // Returns the text as it stands, without ending an open table.
  std::string str() const { return text_; }

private:
  // Read only for the reasons; the values come in through Row.
  const Record &record_;
  std::string text_;
  // True from Section until the next Close.
  bool open_ = false;
};

} // namespace

std::string RecordPage(const Record &record) {
  const Record::Library &library = record.library;
  const SignatureFacts &signature = library.signature;
  const MachineFacts &machine = record.machine;
  const std::size_t failed = FailedChecks(record);
  const bool pass = Passes(record);
  const std::string count = std::to_string(record.checks.size());
  const std::string time = UtcText(record.start);
  Page page(record);
  page.Raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Torvane self-check: " +
           HtmlEscaped(library.path) + "</title>\n<style>\n" + kPageStyle +
           "</style>\n</head>\n<body>\n");
  // Three states: no value means no comparison was made, otherwise true or false is its outcome.
  // Each use below therefore tests for presence before it reads the value.
  const std::optional<bool> qualified = Qualified(record);
  // Against a bill the headline is whether this is the released file: a
  // contract that holds for another file is no pass of the qualification.
  if (library.sbom) {
    // Each choice finishes the class attribute and the tag that the first piece leaves open:
    // "verdict " with the second choice gives class="verdict pass", then QUALIFIED. A choice
    // without its quote and bracket would break the markup.
    page.Raw(std::string("<p class=\"verdict ") +
             (!qualified   ? "none\">NOT COMPARED"
              : *qualified ? "pass\">QUALIFIED"
                           : "fail\">NOT QUALIFIED") +
             "</p>\n<p class=\"contract\">" +
             (pass ? "The contract's " + count + " checks hold"
                   : std::to_string(failed) + " of the contract's " + count + " checks fail") +
             "</p>\n");
  } else {
    page.Raw(std::string("<p class=\"verdict ") + (pass ? "pass\">PASS" : "fail\">FAIL") +
             "</p>\n");
  }
  // Without an identifier the heading simply ends early; the Identifier row below gives the
  // reason.
  page.Raw("<h1>Torvane self-check record " + HtmlEscaped(record.id.value_or("")) + "</h1>\n");
  // Written with or without a bill, so the page says in words why nothing was compared, too.
  page.Raw(std::string("<p class=\"qualified ") +
           (!qualified   ? "none"
            : *qualified ? "pass"
                         : "fail") +
           "\">" + HtmlEscaped(QualificationWords(record)) + "</p>\n");
  // With 2 failures among 12 checks this begins "2 of 12 checks failed for"; with none, "All 12
  // checks hold for".
  page.Raw("<p>" +
           (pass ? "All " + count + " checks hold"
                 : std::to_string(failed) + " of " + count + " checks failed") +
           " for " + HtmlEscaped(library.path) + " on " +
           HtmlEscaped(machine.name.value_or("a machine whose name is not known")) + ", " + time +
           ".</p>\n");

  page.Section("Record");
  page.Row("Identifier", "id", record.id);
  page.Row("Its JSON", "record_signer.signed",
           std::optional<std::string>(record.signer ? "signed" : "unsigned"),
           record.signer ? " (beside it as .json.p7s)" : "");
  // These rows are left out for an unsigned record, rather than shown with a reason, as the row
  // above already says "unsigned".
  if (record.signer) {
    page.Row("Signed by", "record_signer.subject", std::optional(record.signer->subject));
    page.Row("Signer's certificate (SHA-256)", "record_signer.sha256",
             std::optional(record.signer->sha256), "", "hash");
  }

  page.Section("Machine");
  page.Row("Name", "machine.name", machine.name);
  page.Row("System", "machine.os.name", machine.osName);
  page.Row("Version", "machine.os.version", machine.osVersion);
  page.Row("Build", "machine.os.build", machine.osBuild);
  page.Row("Architecture", "machine.architecture", machine.architecture);
  page.Row("Process", "machine.process", std::optional<std::string>(kProcessBits));
  page.Row("Under WOW64", "machine.wow64", machine.wow64);
  page.Row("User", "user", machine.account);
  page.Row("Check began (UTC)", "time", std::optional<std::string>(time));
  // Formatted by hand for three decimals: 2.5 shows as 2.500, where std::to_string would give
  // 2.500000.
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", record.durationSeconds);
  page.Row("Duration (s)", "duration_s", std::optional<std::string>(duration));
  page.Row("Tool", "tool.path", std::optional<std::string>(record.tool.path), "", "path");
  page.Row("Tool version", "tool.version", std::optional<std::string>(record.tool.version));
  page.Row("Tool platform", "tool.platform", std::optional<std::string>(record.tool.platform));
  page.Row("Tool SHA-256", "tool.sha256", record.tool.sha256, "", "hash");
  page.Row("Tool Authenticode SHA-256", "tool.authenticode_sha256", record.tool.authenticodeSha256,
           "", "hash");
  page.Row("Tool signature", "tool.signature.status",
           std::optional<std::string>(record.tool.signatureStatus));
  page.Row("Tool's signer's certificate (SHA-256)", "tool.signature.signer_sha256",
           record.tool.signerSha256, "", "hash");

  page.Section("Library");
  // The gloss appears only where ValidUtf8 changes the path; a path that is valid already comes
  // back equal and gets none.
  page.Row("Path", "library.path", std::optional<std::string>(library.path),
           tools::ValidUtf8(library.path) != library.path
               ? " (bytes that are not UTF-8 shown as U+FFFD)"
               : "",
           "path");
  page.Row("Path as given", "library.given_path", std::optional<std::string>(library.givenPath), "",
           "path");
  page.Row("Mapped by the loader", "library.loaded_path", library.loadedPath, "", "path");
  page.Row("Size (bytes)", "library.size", library.size);
  page.Row("SHA-256", "library.sha256", library.sha256, "", "hash");
  page.Row("Authenticode SHA-256", "library.authenticode_sha256", library.authenticodeSha256, "",
           "hash");
  page.Row("File version", "library.file_version", library.fileVersion);
  page.Row("Product version", "library.product_version", library.productVersion);
  // The gloss reads the value, so it is built only where there is one.
  page.Row("Interface version", "library.interface_version", library.interfaceVersion,
           library.interfaceVersion ? " (" + tools::VersionText(*library.interfaceVersion) + ")"
                                    : "");
  page.Row("PLC id", "library.plc_id", library.plcId);

  page.Section("Signature");
  page.Row("Status", "library.signature.status", std::optional<std::string>(signature.status));
  page.Row("Code", "library.signature.code", CodeText(signature.code));
  page.Row("The system's words", "library.signature.message", signature.message);
  page.Row("Revocation", "library.signature.revocation", signature.revocation);
  // Either name is enough to show the whole group. With neither, the time stamp rows are dropped
  // as well.
  if (signature.signer || signature.issuer) {
    page.Row("Signer", "library.signature.signer", signature.signer);
    page.Row("Signer's certificate (SHA-256)", "library.signature.signer_sha256",
             signature.signerSha256, "", "hash");
    page.Row("Signer's subject", "library.signature.signer_subject", signature.signerSubject);
    page.Row("Issuer", "library.signature.issuer", signature.issuer);
    page.Row("Time stamp", "library.signature.timestamp.time", signature.timestampTime);
    page.Row("Time stamp by", "library.signature.timestamp.authority",
             signature.timestampAuthority);
  }

  // Written even without a bill; the rows without a value then show their reasons.
  page.Section("Release");
  page.Row("Bill of materials", "library.release.sbom", library.sbom, "", "path");
  page.Row("Bill's SHA-256", "library.release.sbom_sha256", library.sbomSha256, "", "hash");
  page.Row("Release", "library.release.version", library.releaseVersion);
  page.Row("Commit", "library.release.commit", library.releaseCommit, "", "hash");
  page.Row("Platform", "library.release.platform", library.releasePlatform);
  page.Row("Release's signer (SHA-256)", "library.release.signer_sha256", library.releaseSigner, "",
           "hash");
  // Absence is tested first because the later tests read the value. Any word other than "file" and
  // "code" counts as no match, so a new kind of match needs its own case here.
  page.Row("Match", "library.release.match", library.match,
           !library.match             ? ""
           : *library.match == "file" ? ": the released file"
           : *library.match == "code" ? "<b>: the released code, signed differently; not the "
                                        "same file as released</b>"
                                      : "<b>: not a file of the release</b>");
  // Unwrapped here so that the yes/no overload takes it. The optional itself would go to the
  // number template and show 1 or 0.
  if (library.listed)
    page.Row("Listed there", "library.release.listed", *library.listed);
  else
    page.Row("Listed there", "library.release.listed", std::optional<std::string>());
  page.Row("Released as", "library.release.name", library.releaseName);
  const std::optional<std::string> &toolMatch = record.tool.match;
  // A tool that matches by code alone is stressed only where the bill names the release's signer;
  // otherwise the same words stand plain.
  page.Row("Tool's match", "tool.match", toolMatch,
           !toolMatch             ? ""
           : *toolMatch == "file" ? ": the released tool"
           : *toolMatch == "code"
               ? (library.releaseSigner ? "<b>: the released tool's code, signed differently</b>"
                                        : ": the released tool's code, signed differently")
               : "<b>: not the released tool</b>");
  if (record.tool.listed)
    page.Row("Tool listed there", "tool.listed", *record.tool.listed,
             *record.tool.listed ? "" : "<b>: not the released tool</b>");
  else
    page.Row("Tool listed there", "tool.listed", std::optional<std::string>());
  // Both copies have the same rows, told apart by the prefix of their fields. The tuples hold
  // pointers to the record's optionals, so the copies are not duplicated, and an absent one gets
  // no section at all.
  for (const auto &[title, name, copy] :
       {std::tuple("The host's copy", std::string("host_copy"), &record.hostCopy),
        std::tuple("The reference copy", std::string("reference_copy"), &record.referenceCopy)})
    if (*copy) {
      page.Section(title);
      // The joined name, "host_copy.path" for one, is a temporary that lives until the call
      // returns. Row copies it into the text and must not keep the pointer.
      page.Row("Path", (name + ".path").c_str(), std::optional<std::string>((*copy)->path));
      page.Row("SHA-256", (name + ".sha256").c_str(), (*copy)->sha256, "", "hash");
      page.Row("Against the package's bytes", (name + ".placement").c_str(),
               std::optional<std::string>((*copy)->placement));
      page.Row("Replaced at restart by", (name + ".staged").c_str(), (*copy)->staged);
      // Stays absent both for a missing list and for an empty one; the row below tells them apart.
      // Writers A and B give "A; B".
      std::optional<std::string> writers;
      if ((*copy)->stagedWriters)
        for (const std::string &writer : *(*copy)->stagedWriters)
          writers = (writers ? *writers + "; " : "") + writer;
      // An empty list is a finding and reads "no one"; a missing list passes on the absent value,
      // so the reason is shown instead.
      page.Row("Others who may change it", (name + ".staged_writers").c_str(),
               (*copy)->stagedWriters ? writers.value_or("no one") : writers);
    }
  // The checks table is written raw, so the last section's table has to be ended first or the
  // heading would fall inside it.
  page.Close();

  page.Raw("<h2>Checks</h2>\n<table class=\"checks\">\n"
           "<tr><th>Check</th><th>Result</th><th>Detail</th></tr>\n");
  // Rows keep the order of the record's checks. Name and detail are escaped here because Raw does
  // not do it.
  for (const tools::CheckOutcome &check : record.checks)
    page.Raw("<tr data-check=\"\"><td>" + HtmlEscaped(check.name) + "</td><td>" +
             (check.passed ? "<span class=\"pass\">ok</span>"
                           : "<span class=\"fail\"><b>FAIL</b></span>") +
             "</td><td>" + HtmlEscaped(check.detail) + "</td></tr>\n");
  page.Raw("</table>\n<h2>Sign-off</h2>\n<table class=\"sign\">\n"
           "<tr><th>Performed by</th><td></td></tr>\n"
           "<tr><th>Reviewed by</th><td></td></tr>\n"
           "<tr><th>Date</th><td></td></tr>\n"
           "<tr><th>Signature</th><td></td></tr>\n"
           "</table>\n</body>\n</html>\n");
  return page.str();
}

} // namespace torvane::record
