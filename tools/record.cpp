/*
 * Gathers what can be learned of a checked library, its machine and the tool into one Record,
 * renders it as JSON and as a printable HTML page, and puts the two on disk as a pair. MakeRecord
 * leaves a fact it cannot read empty instead of stopping, so both renderers have to show missing
 * values. RecordJson and RecordPage take their verdict from the same Failed and Passes, which
 * keeps them in agreement. ReadBill supplies the list that MakeRecord compares the library with,
 * by name and digest. PrepareRecord belongs before the check and WriteRecord after it; both write
 * the same ".part" names through WriteParts.
 */
#include "tools/record.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>

#include "interface/version.h"
#include "platform/host.h"
#include "tools/exports.h"
#include "tools/pe_file.h"
#include "tools/utf.h"

namespace torvane::tools {

namespace {

using boost::property_tree::ptree;

// Both separators count, because names in the bill use "/" while a path from Windows may use "\":
// "bin/a.dll" and "C:\x\a.dll" both give "a.dll". A path without either comes back whole.
std::string BaseName(const std::string &path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// If gmtime cannot convert the time, text keeps its initial empty string and the record has an
// empty time. The formatted form takes 20 characters, well within the buffer.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "";
  if (const std::tm *utc = std::gmtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

// Pads to eight digits, so 5 becomes "0x00000005"; those ten characters and the terminator fit in
// 16.
std::string Code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Decided when the tool is compiled, so it tells of the tool's own process and not of the machine:
// a 32-bit build says "32-bit" on 64-bit Windows too.
constexpr const char *kProcess = sizeof(void *) == 8 ? "64-bit" : "32-bit";

// What the bill's digest of a file is compared with: on Windows the
// Authenticode one, the same for the signed and the unsigned file;
// elsewhere the file's own.
#if defined(_WIN32)
constexpr bool kAuthenticodeListed = true;
#else
constexpr bool kAuthenticodeListed = false;
#endif

// JSON, written as it goes, two spaces a level.
class JsonWriter {
public:
  // Separate places the comma and the line break for the whole member; keyed_ then keeps the value
  // that follows on the same line. Exactly one value or Open must follow each Key, or the next
  // member would lose its separator.
  JsonWriter &Key(const char *key) {
    Separate();
    Quote(key);
    text_ += ": ";
    keyed_ = true;
    return *this;
  }
  // Separate has to run before the push: it marks the enclosing level as no longer empty and
  // indents by that level's depth, not by the new one's.
  void Open(char bracket) {
    Separate();
    text_ += bracket;
    first_.push_back(true);
  }
  // The level is popped before Break, so the closing bracket lines up with the line that opened
  // it. An empty level closes at once, as "[]". The caller must pass the bracket that matches its
  // Open; nothing here checks it.
  void Close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty)
      Break();
    text_ += bracket;
  }
  void String(const std::string &value) {
    Separate();
    Quote(value);
  }
  // Needed for string literals: without this overload they would convert equally well to
  // std::string and to std::optional, and the call would be ambiguous.
  void String(const char *value) { String(std::string(value)); }
  // An unknown value becomes null, which a reader can tell from a known but empty string, written
  // as "".
  void String(const std::optional<std::string> &value) {
    if (value)
      String(*value);
    else
      Literal("null");
  }
  void Number(std::uint64_t value) { Literal(std::to_string(value).c_str()); }
  // Chosen only for an actual optional, since T cannot be deduced from a plain number; the inner
  // call therefore reaches the overload above and does not recurse.
  template <typename T> void Number(const std::optional<T> &value) {
    if (value)
      Number(static_cast<std::uint64_t>(*value));
    else
      Literal("null");
  }
  void Bool(bool value) { Literal(value ? "true" : "false"); }
  void Bool(const std::optional<bool> &value) {
    if (value)
      Bool(*value);
    else
      Literal("null");
  }
  // Writes its text without quotes or escapes, so it is fit only for tokens such as null, true or
  // digits, not for text from the machine.
  void Literal(const char *value) {
    Separate();
    text_ += value;
  }
  std::string str() const { return text_ + "\n"; }

private:
  // Indents by the number of levels open at this moment, which is why Open and Close take care
  // when they change first_.
  void Break() {
    text_ += '\n';
    text_.append(2 * first_.size(), ' ');
  }
  // A value after its key goes on the key's line; anything else after a
  // comma and on a line of its own.
  void Separate() {
    // The key has already written the separator, so its value only uses up the flag.
    if (keyed_) {
      keyed_ = false;
      return;
    }
    // The outermost value has no level around it and starts the text without a line break.
    if (first_.empty())
      return;
    // Only the first member of a level goes without a comma. Two members, a and b, in an object
    // come out as the bracket, a line with "a": 1 and a comma, a line with "b": 2, and the closing
    // bracket on its own line.
    if (!first_.back())
      text_ += ',';
    first_.back() = false;
    Break();
  }
  void Quote(const std::string &value) {
    text_ += '"';
    for (const char c : ValidUtf8(value)) {
      // Where char is signed, a byte of a multi-byte UTF-8 character such as 0xC3 would be
      // negative and pass for a control character below 0x20. The cast keeps such bytes out of the
      // escaping branch.
      const auto unit = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (unit < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
        text_ += escaped;
      } else {
        text_ += c;
      }
    }
    text_ += '"';
  }

  std::string text_;
  std::vector<bool> first_;
  bool keyed_ = false;
};

// Text for the page: every string from the machine goes through here.
std::size_t Failed(const Record &record) {
  return static_cast<std::size_t>(
      std::count_if(record.checks.begin(), record.checks.end(),
                    [](const CheckOutcome &check) { return !check.passed; }));
}

// A run that checked nothing, its library not even loaded, does not pass.
bool Passes(const Record &record) { return !record.checks.empty() && Failed(record) == 0; }

// Escapes both kinds of quote as well, so the result may stand in an attribute as well as between
// tags. Apply it once only: a second pass would turn "&amp;" into "&amp;amp;" and show the entity
// itself on the page.
std::string Escaped(const std::string &text) {
  std::string escaped;
  for (const char c : ValidUtf8(text)) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

// The result is markup and must not go through Escaped again. The words in none are inserted as
// they are, so callers pass fixed text. A value that is present but empty shows as empty, not as
// none.
std::string Shown(const std::optional<std::string> &text, const char *none) {
  return text ? Escaped(*text) : std::string("<i>") + none + "</i>";
}

} // namespace

// A file that cannot be read leaves bill as it was, but a later failure leaves it with the new
// path and possibly no files. Callers should use bill only after true.
bool ReadBill(const std::string &path, Bill &bill, std::string &error) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  bill = Bill{platform::FullPath(path), {}};
  // The lookups below all pass defaults, so a missing member does not throw; the parser's error on
  // malformed text is what the catch is for.
  try {
    std::istringstream in(bytes);
    ptree bom;
    boost::property_tree::read_json(in, bom);
    if (bom.get<std::string>("bomFormat", "") != "CycloneDX") {
      error = path + ": not a CycloneDX bill of materials";
      return false;
    }
    // get_child answers its default by reference: one that outlives the loops.
    const ptree none;
    // A property tree holds a JSON array as children with empty keys, hence the ignored first half
    // of each pair.
    for (const auto &[ignored, component] : bom.get_child("components", none)) {
      if (component.get<std::string>("type", "") != "file")
        continue;
      Bill::File file{component.get<std::string>("name", ""), "", ""};
      // Should a component carry several SHA-256 entries, the last one stands. With none the
      // digest stays empty, and the file is still added below.
      for (const auto &[unused, hash] : component.get_child("hashes", none))
        if (hash.get<std::string>("alg", "") == "SHA-256")
          file.sha256 = hash.get<std::string>("content", "");
      for (const auto &[unused, property] : component.get_child("properties", none))
        if (property.get<std::string>("name", "") == "torvane:authenticode-sha256")
          file.authenticodeSha256 = property.get<std::string>("value", "");
      bill.files.push_back(file);
    }
  } catch (const boost::property_tree::json_parser_error &e) {
    error = path + ":" + std::to_string(e.line()) + ": not JSON: " + e.message();
    return false;
  }
  return true;
}

std::optional<std::string> InstalledBill() {
  const std::string folder = platform::ProgramFolder();
  const char s = platform::kFolderSeparator;
  for (const std::string &place :
       {folder + s + ".." + s + "share" + s + "doc" + s + "Torvane" + s + "sbom.cdx.json",
        folder + s + "Torvane documents" + s + "sbom.cdx.json"})
    if (platform::FileExists(place))
      return place;
  return std::nullopt;
}

// The facts are gathered independently of each other: a library that does not load is still hashed
// and its versions and signature are still asked for. The reason a step failed is not kept; its
// fields just stay empty.
Record MakeRecord(const std::string &path, const std::vector<CheckOutcome> &checks,
                  const std::optional<Bill> &bill) {
  Record record;
  record.time = UtcNow();
  record.machine = platform::DescribeMachine();
  record.toolVersion = TORVANE_RELEASE;
  record.toolPath = platform::ProgramPath();
  record.checks = checks;

  Record::Library &library = record.library;
  std::string error;
  // Loading comes first because the file that was really loaded is the one to describe, and its
  // name may differ from the path given. Where loading fails, the full form of the given path
  // stands in. The object must also live as long as the functions in exports are called.
  const platform::SharedLibrary loaded(path, error);
  library.path = loaded ? loaded.FileName() : platform::FullPath(path);
  Exports exports;
  // A null answer is taken as success here. Otherwise neither function is called, and both the
  // interface version and the PLC id stay unset.
  if (loaded && ResolveExports(loaded, exports) == nullptr) {
    library.interfaceVersion = exports.getVersion();
    library.plcId = exports.getPlcId();
  }
  std::string bytes;
  PeFile pe;
  // The file is read once and both digests are computed from these same bytes, so they cannot
  // describe two different states of the file.
  if (platform::ReadWholeFile(library.path, bytes, error)) {
    library.size = bytes.size();
    platform::Sha256 digest;
    digest.Add(bytes.data(), bytes.size());
    if (const std::optional<std::string> sha256 = digest.Finish())
      library.sha256 = Hex(*sha256);
    pe = ReadPeFile(bytes);
    library.authenticodeSha256 = pe.authenticodeSha256;
  }
  std::string fileVersion, productVersion;
  if (platform::ReadFileVersions(library.path, fileVersion, productVersion)) {
    library.fileVersion = fileVersion;
    library.productVersion = productVersion;
  }
  // Has to follow ReadPeFile, whose certificate bytes it is given; they are empty for an unsigned
  // file and for one that could not be read.
  library.signature = platform::DescribeSignature(library.path, pe.certificates);

  // The same constant picks the library's digest here and the bill's field in the comparison
  // below. Change both together, or digests of different kinds would be compared and nothing would
  // match.
  const std::optional<std::string> &mine =
      kAuthenticodeListed ? library.authenticodeSha256 : library.sha256;
  if (bill) {
    library.sbom = bill->path;
    // Three outcomes: unset when there is no bill, false when the library has no digest or no
    // entry matches, true when one entry has both the name and the digest.
    library.listed =
        mine && std::any_of(bill->files.begin(), bill->files.end(), [&](const Bill::File &file) {
          // Folders are left out of the comparison, since the bill's names are relative to the
          // release and the library may be installed elsewhere. The name as loaded and the name as
          // given both count, as the two can differ.
          const std::string name = BaseName(file.name);
          return (name == BaseName(library.path) || name == BaseName(path)) &&
                 (kAuthenticodeListed ? file.authenticodeSha256 : file.sha256) == *mine;
        });
  }
  return record;
}

// Writes every key in every record, with null for what is not known, so a reader can rely on the
// keys being there. The calls must nest as the brackets do, because JsonWriter only tracks depth.
std::string RecordJson(const Record &record) {
  const Record::Library &library = record.library;
  const platform::SignatureFacts &signature = library.signature;
  JsonWriter json;
  json.Open('{');
  json.Key("format").String("torvane-check-report/1");
  json.Key("time").String(record.time);
  json.Key("user").String(record.machine.user);
  json.Key("machine").Open('{');
  json.Key("name").String(record.machine.name);
  json.Key("os").Open('{');
  json.Key("name").String(record.machine.osName);
  json.Key("version").String(record.machine.osVersion);
  json.Key("build").String(record.machine.osBuild);
  json.Close('}');
  json.Key("architecture").String(record.machine.architecture);
  json.Key("process").String(kProcess);
  json.Key("wow64").Bool(record.machine.wow64);
  json.Close('}');
  json.Key("tool").Open('{');
  json.Key("version").String(record.toolVersion);
  json.Key("path").String(record.toolPath);
  json.Close('}');
  json.Key("library").Open('{');
  json.Key("path").String(library.path);
  json.Key("size").Number(library.size);
  json.Key("sha256").String(library.sha256);
  json.Key("authenticode_sha256").String(library.authenticodeSha256);
  json.Key("file_version").String(library.fileVersion);
  json.Key("product_version").String(library.productVersion);
  json.Key("interface_version").Number(library.interfaceVersion);
  json.Key("plc_id").Number(library.plcId);
  json.Key("signature").Open('{');
  json.Key("status").String(signature.status);
  // Written as a hexadecimal string rather than a number. Both arms are spelled as optionals
  // because the conditional operator needs one common type.
  json.Key("code").String(signature.code ? std::optional<std::string>(Code(*signature.code))
                                         : std::nullopt);
  json.Key("signer").String(signature.signer);
  json.Key("signer_subject").String(signature.signerSubject);
  json.Key("issuer").String(signature.issuer);
  // The key is already out at this point, so each branch has to write exactly one value: an object
  // if either part is known, else null.
  json.Key("timestamp");
  if (signature.timestampTime || signature.timestampAuthority) {
    json.Open('{');
    json.Key("time").String(signature.timestampTime);
    json.Key("authority").String(signature.timestampAuthority);
    json.Close('}');
  } else {
    json.Literal("null");
  }
  json.Close('}');
  json.Key("release").Open('{');
  json.Key("sbom").String(library.sbom);
  json.Key("listed").Bool(library.listed);
  json.Close('}');
  json.Close('}');
  json.Key("checks").Open('[');
  for (const CheckOutcome &check : record.checks) {
    json.Open('{');
    json.Key("name").String(check.name);
    json.Key("passed").Bool(check.passed);
    // The detail of a passed check is dropped here, while RecordPage prints the detail of every
    // check.
    json.Key("detail").String(check.passed ? std::nullopt
                                           : std::optional<std::string>(check.detail));
    json.Close('}');
  }
  json.Close(']');
  const std::size_t failed = Failed(record);
  // With 12 checks of which one failed this gives 11, 1 and "fail"; with no checks at all, 0, 0
  // and "fail" as well, because Passes asks for at least one.
  json.Key("passed").Number(record.checks.size() - failed);
  json.Key("failed").Number(failed);
  json.Key("verdict").String(Passes(record) ? "pass" : "fail");
  json.Close('}');
  return json.str();
}

std::string RecordPage(const Record &record) {
  const Record::Library &library = record.library;
  const platform::SignatureFacts &signature = library.signature;
  const std::size_t failed = Failed(record);
  const bool pass = Passes(record);
  std::string page;
  // Takes shown as finished markup, so the caller must have put machine text through Escaped or
  // Shown first.
  const auto row = [&page](const char *label, const std::string &shown) {
    page += "<tr><th>";
    page += label;
    page += "</th><td>" + shown + "</td></tr>\n";
  };
  // Closes the previous section's table, unless the page still ends with the opening paragraph,
  // whose "</p>" and line feed are the five characters compared. It can therefore be called only
  // once that paragraph is written, and rows must follow it directly.
  const auto section = [&page](const char *title) {
    if (page.compare(page.size() - 5, 5, "</p>\n") != 0)
      page += "</table>\n";
    page += std::string("<h2>") + title + "</h2>\n<table>\n";
  };
  const std::string count = std::to_string(record.checks.size());
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<title>Torvane self-check: " +
          Escaped(library.path) +
          "</title>\n<style>\n"
          "@page { size: A4; margin: 18mm 16mm; }\n"
          "body { font: 10pt/1.35 sans-serif; color: #000; margin: 0; }\n"
          ".verdict { font-size: 28pt; font-weight: bold; margin: 0 0 2mm; }\n"
          ".pass { color: #075e07; } .fail { color: #a00000; }\n"
          "h2 { font-size: 12pt; margin: 6mm 0 2mm; border-bottom: 1px solid #000; }\n"
          "table { border-collapse: collapse; width: 100%; }\n"
          "th, td { text-align: left; vertical-align: top; padding: 1mm 2mm; "
          "border-bottom: 1px solid #ccc; }\n"
          "th { width: 32%; font-weight: normal; color: #333; }\n"
          "td { overflow-wrap: anywhere; }\n"
          ".hash { font-family: monospace; }\n"
          "table.checks th { width: auto; font-weight: bold; color: #000; }\n"
          ".sign td { height: 12mm; border-bottom: 1px solid #000; }\n"
          "tr { break-inside: avoid; }\n"
          "</style>\n</head>\n<body>\n";
  // Each arm finishes the class attribute as well as giving the word, so colour and verdict cannot
  // disagree.
  page += std::string("<p class=\"verdict ") + (pass ? "pass\">PASS" : "fail\">FAIL") + "</p>\n";
  page += "<p>" +
          (pass ? "All " + count + " checks hold"
                : std::to_string(failed) + " of " + count + " checks failed") +
          " for " + Escaped(library.path) + " on " + Escaped(record.machine.name) + ", " +
          Escaped(record.time) + ".</p>\n";
  section("Machine");
  row("Name", Escaped(record.machine.name));
  row("System", Escaped(record.machine.osName + " " + record.machine.osVersion + " (build " +
                        record.machine.osBuild + ")"));
  row("Architecture", Escaped(record.machine.architecture) + ", " + kProcess + " process" +
                          (record.machine.wow64 ? " under WOW64" : ""));
  row("User", Escaped(record.machine.user));
  row("Time (UTC)", Escaped(record.time));
  row("Tool", Escaped(record.toolPath) + ", version " + Escaped(record.toolVersion));
  section("Library");
  row("Path", Escaped(library.path));
  row("Size", library.size ? std::to_string(*library.size) + " bytes" : "<i>not read</i>");
  row("SHA-256", "<span class=\"hash\">" + Shown(library.sha256, "not read") + "</span>");
  row("Authenticode SHA-256", "<span class=\"hash\">" +
                                  Shown(library.authenticodeSha256, "none: not a PE file") +
                                  "</span>");
  row("File version", Shown(library.fileVersion, "none"));
  row("Product version", Shown(library.productVersion, "none"));
  row("Interface version",
      library.interfaceVersion ? VersionText(*library.interfaceVersion) : "<i>none</i>");
  row("PLC id", library.plcId ? std::to_string(*library.plcId) : "<i>none</i>");
  section("Signature");
  row("Status", Escaped(signature.status) +
                    (signature.code ? " (" + Code(*signature.code) + ")" : std::string()));
  // Without a signer or an issuer these rows would all read "unknown", so the status row stands
  // alone.
  if (signature.signer || signature.issuer) {
    row("Signer", Shown(signature.signer, "unknown"));
    row("Signer's subject", Shown(signature.signerSubject, "unknown"));
    row("Issuer", Shown(signature.issuer, "unknown"));
    row("Time stamp", signature.timestampTime || signature.timestampAuthority
                          ? Shown(signature.timestampTime, "unknown time") + " by " +
                                Shown(signature.timestampAuthority, "an unknown authority")
                          : "<i>none</i>");
  }
  section("Release");
  row("Bill of materials", Shown(library.sbom, "none found"));
  // An unset value means there was no bill to compare with, which must not read like the "no" of a
  // failed comparison.
  row("Listed there", library.listed
                          ? (*library.listed ? "yes: the same file as released"
                                             : "<b>no: not the file the release lists</b>")
                          : "<i>not compared</i>");
  // This table has three columns and a class of its own, so it does not use section and has to
  // close the Release table itself.
  page += "</table>\n<h2>Checks</h2>\n<table class=\"checks\">\n"
          "<tr><th>Check</th><th>Result</th><th>Detail</th></tr>\n";
  for (const CheckOutcome &check : record.checks)
    page += "<tr><td>" + Escaped(check.name) + "</td><td>" +
            (check.passed ? "<span class=\"pass\">ok</span>"
                          : "<span class=\"fail\"><b>FAIL</b></span>") +
            "</td><td>" + Escaped(check.detail) + "</td></tr>\n";
  // The cells stay empty to be filled in by hand on the printed page; the "sign" style makes them
  // tall enough to write in.
  page += "</table>\n<h2>Sign-off</h2>\n<table class=\"sign\">\n"
          "<tr><th>Performed by</th><td></td></tr>\n"
          "<tr><th>Reviewed by</th><td></td></tr>\n"
          "<tr><th>Date</th><td></td></tr>\n"
          "<tr><th>Signature</th><td></td></tr>\n"
          "</table>\n</body>\n</html>\n";
  return page;
}

namespace {

// Writes the record's files beside their places; or names the one that
// cannot be written and leaves neither.
bool WriteParts(const std::string &base, const std::string &json, const std::string &page,
                std::string &error) {
  // The pairs hold pointers, so the rendered texts are not copied. The error names the final file
  // and not its ".part", and both parts are removed whichever of the two failed.
  for (const auto &[kind, bytes] : {std::pair{".json", &json}, std::pair{".html", &page}}) {
    if (!platform::WriteWholeFile(base + kind + ".part", *bytes, error)) {
      error = base + kind + ": " + error;
      platform::RemoveFile(base + ".json.part");
      platform::RemoveFile(base + ".html.part");
      return false;
    }
  }
  return true;
}

} // namespace

// Writes two empty parts and leaves them there, which shows that the folder takes files of these
// names. A record already at base.json and base.html is not touched.
bool PrepareRecord(const std::string &base, std::string &error) {
  return WriteParts(base, "", "", error);
}

bool WriteRecord(const std::string &base, const Record &record, std::string &error) {
  const std::string json = base + ".json";
  const std::string page = base + ".html";
  // Both parts are complete before either is moved, so a disk that fills up is noticed while the
  // final places are still as they were.
  if (!WriteParts(base, RecordJson(record), RecordPage(record), error))
    return false;
  if (platform::MoveFileOver(json + ".part", json, error)) {
    if (platform::MoveFileOver(page + ".part", page, error))
      return true;
    // The JSON has already reached its place when the page's move fails; it is taken away again so
    // that it does not stand there without its page.
    platform::RemoveFile(json);
    error = page + ": " + error;
  } else {
    error = json + ": " + error;
  }
  // Reached after either move has failed. If the JSON was moved, its part is gone already and only
  // the page's is left to remove.
  platform::RemoveFile(json + ".part");
  platform::RemoveFile(page + ".part");
  return false;
}

} // namespace torvane::tools
