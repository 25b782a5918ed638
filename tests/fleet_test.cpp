// The fleet's summary as a library: records as the tool writes them, edited
// as a hostile or careless hand would, in; the judgement of each, the rows,
// their marks and the totals out. Then folders holding what no summary may
// be broken by, and the outputs' escapes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/version.h"
#include "tools/exit_status.h"
#include "tools/fleet/summary.h"
#include "tools/record/json_reader.h"
#include "tools/record/places.h"
#include "tools/record/record.h"
#include "tools/utf.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace torvane;
using fleet::Checked;
using fleet::Listing;

// SHA-256 in hex is 64 characters long, so these stand-alone digests repeat one hex digit 64
// times. The eight use eight different digits; giving two of them the same digit would make a
// foreign file or signer match a released one and turn the cases around.
const std::string kGenuine(64, 'a');     // the released file's SHA-256
const std::string kCode(64, 'c');        // its Authenticode digest
const std::string kForeign(64, 'f');     // another file's
const std::string kForeignCode(64, 'e'); // and its Authenticode digest
const std::string kTool(64, '7');        // the released tool's SHA-256
const std::string kToolCode(64, '8');    // its Authenticode digest
const std::string kVendor(64, '5');      // the release's signing certificate
const std::string kMallory(64, '6');     // another certificate
// A fixed time stands in for the clock, so the judgements do not change with the day the tests
// run. Records dated 2026-12-19 between 10:15 and 11:15 lie before it, and those dated 2099 after
// it, which makes them inconsistent. Moving it before 11:15 would turn the later of those records
// into ones from the future.
const std::int64_t kNow = *record::UtcSeconds("2026-12-19T12:00:00Z");

// What one record says: of which machine, when, of which file.
struct Made {
  // The defaults describe a passing record of the released file, made by the released tool, an
  // hour and three quarters before kNow. A case therefore changes just the fields it is about, and
  // a changed default would shift the meaning of the cases that leave it alone.
  std::string machine = "PC-01";
  std::string time = "2026-12-19T10:15:00Z";
  std::string path = "C:\\Program Files\\Torvane\\Torvane.dll";
  // The two digests match separately. With sha256 changed alone, the file still counts as the
  // released code by its Authenticode digest; with both changed it is another file altogether.
  std::string sha256 = kGenuine;
  std::string authenticode = kCode;
  std::string status = "valid";
  // The signer's display name and its certificate's digest are set apart, since two certificates
  // can carry one name. The cases about signers change one without the other to show which of them
  // decides.
  std::optional<std::string> signer = std::string("Torvane Release");
  std::optional<std::string> signerSha256 = kVendor;
  std::string tool = kTool;
  std::string toolCode = kToolCode;
  std::string toolStatus = "valid";
  std::optional<std::string> toolSigner = kVendor;
  // Makes the second of the record's two checks fail. The counts then are 1 passed and 1 failed,
  // where a passing record has 2 and 0.
  bool fails = false;
  // The host's copy, as the check at install compares it: "in place",
  // "pending restart"; none where no host's copy was compared.
  std::optional<std::string> hostPlacement;
  // Has an effect just where hostPlacement is set; without a placement the record is written with
  // no host's copy at all.
  std::string hostPath = "D:\\Host\\Torvane.dll";
  std::optional<std::string> hostSha256; // the library's bytes where none
};

// The file that waits to replace a host's copy at the restart. RecordText writes it into pending
// records, and the expected mark in the fleet cases quotes it, so both follow a change here.
constexpr const char *kStaged = "D:\\Host\\msi302a.tmp";

// The record's JSON, as the tool writes it.
std::string RecordText(const Made &made) {
  record::Record made_record;
  made_record.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // UtcSeconds gives an optional that is read here without a check, so Made's time has to be a
  // valid UTC time. That is why the cases with a time such as "not a time" or 2026-02-30 edit the
  // finished text instead of setting the field.
  made_record.start =
      std::chrono::system_clock::time_point(std::chrono::seconds(*record::UtcSeconds(made.time)));
  made_record.machine.name = made.machine;
  // The values are matched to the tool's members by position, so a member added or moved in
  // record::Record has to be followed here. Several neighbours are strings, and the compiler would
  // accept two of them swapped.
  made_record.tool = {TORVANE_RELEASE, record::kPlatformName, "C:\\Torvane\\torvane-host.exe",
                      made.tool,       made.toolCode,         made.toolStatus,
                      made.toolSigner, std::nullopt,          std::nullopt,
                      std::nullopt};
  record::Record::Library &library = made_record.library;
  library.path = made.path;
  library.size = 4096;
  library.sha256 = made.sha256;
  library.authenticodeSha256 = made.authenticode;
  library.fileVersion = "1.0.0.0";
  library.signature.status = made.status;
  library.signature.signer = made.signer;
  library.signature.signerSha256 = made.signerSha256;
  // With no placement the host's copy stays unset, as in a record whose check never compared one.
  // With one, its digest falls back to the library's own, so a case gets equal bytes unless it
  // sets hostSha256. The staged file is named just for "pending restart"; an "in place" copy has
  // none waiting.
  if (made.hostPlacement) {
    const bool pending = *made.hostPlacement == "pending restart";
    made_record.hostCopy = {made.hostPath, made.hostSha256.value_or(made.sha256),
                            *made.hostPlacement,
                            pending ? std::optional<std::string>(kStaged) : std::nullopt,
                            pending ? std::optional<std::vector<std::string>>({}) : std::nullopt};
  }
  // Two checks, the first of which passes in both variants. The failing one also carries a detail
  // text; the fleet's mark for it is expected to name the check, "failed: version", and not that
  // detail.
  made_record.checks = {{"load the library", true, ""},
                        {"version", !made.fails, made.fails ? "answers 257, not 256" : ""}};
  return record::RecordJson(made_record);
}

// The path is built from the same machine, release, platform and time that RecordText writes, so
// the name and the contents agree until a case edits one of them. Nothing is created under /share:
// the tests hand over the text together with this name.
std::string FileOf(const Made &made) {
  return "/share/" + made.machine + "/" +
         record::RecordName(made.machine, TORVANE_RELEASE, record::kPlatformName, made.time) +
         ".json";
}

// The text with the value at a dotted key replaced (a JSON text), or the
// key removed where value is empty.
std::string Edited(const std::string &text, const std::string &key, const std::string &value) {
  // The key is followed one part at a time. For "tool.signature.status" the loop steps into
  // "tool", then into "signature", and leaves "status" in rest for the change itself. The parts
  // before the last must exist and be objects, since the walk steps into each as one.
  json::value record = json::parse(text);
  json::value *place = &record;
  std::string rest = key;
  for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1))
    place = &place->as_object()[rest.substr(0, dot)];
  // The new value is parsed as JSON, so a string needs its own quotes: "\"PASS\"" sets a string
  // and "7" a number. An empty value cannot be JSON and so can mean removal. A misspelt last part
  // would add a new member and leave the intended one unchanged.
  if (value.empty())
    place->as_object().erase(rest);
  else
    place->as_object()[rest] = json::parse(value);
  return json::serialize(record);
}

// The bill of an unsigned build: both released files with their two digests, and no signer.
// Without a signer in the bill, the released code with other bytes can still qualify through a
// valid signature of its own.
record::Bill Release() {
  record::Bill bill;
  bill.path = "/release/sbom.cdx.json";
  bill.files = {{"bin/Torvane.dll", kGenuine, kCode}, {"bin/torvane-host.exe", kTool, kToolCode}};
  return bill;
}

// A signed release's own bill: its files' signed bytes, and their signer.
record::Bill SignedRelease() {
  // The same files and digests with a signer added. That one field is what makes a copy signed by
  // another certificate, or signed differently by the same one, stand out in the fleet cases.
  record::Bill bill = Release();
  bill.signerSha256 = kVendor;
  return bill;
}

// What a case judges records against.
enum Against { kNoRelease, kUnsignedBill, kSignedBill };
// The conversions are spelled out because the branches of a conditional expression need a common
// type, and std::nullopt and a Bill have none between them.
std::optional<record::Bill> ReleaseOf(Against against) {
  return against == kNoRelease    ? std::nullopt
         : against == kSignedBill ? std::optional<record::Bill>(SignedRelease())
                                  : std::optional<record::Bill>(Release());
}

// Reads and judges in the order the fleet's code expects: ReadChecked fills the record, then Judge
// adds what depends on the release and the time. The text must be one that is taken for a record,
// broken or not. The check is an EXPECT because gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one.
Checked Judged(const std::string &text, const std::string &file,
               const std::optional<record::Bill> &release) {
  Checked checked;
  std::string why;
  EXPECT_EQ(fleet::ReadChecked(text, file, checked, why), fleet::Read::kRecord) << why;
  fleet::Judge(checked, release, kNow);
  return checked;
}

struct JudgementCase {
  const char *label;
  // Changes the record before it is written, so its counts, its verdict and its file's name follow
  // from the change. The edit below works on the finished text, where nothing follows, and that
  // disagreement is what many cases are about.
  std::function<void(Made &)> made;
  std::function<std::string(const std::string &)> edit; // of the record's text
  // Receives the name that fits the unedited record and gives the one to file it under. Same keeps
  // it, so an edit of the machine, time or platform in the text leaves the name behind and is
  // found by it.
  std::function<std::string(const std::string &)> name; // of its file
  bool release;
  const char *inconsistency; // a part of the first one's words, or null for none
  Listing listing;
  // Unset where no release was given, since there is nothing to qualify against. That differs from
  // false, which a record gets for a failure, an inconsistency, or a library or tool that is not
  // the release's.
  std::optional<bool> qualified;
};

// Leaves the text or the name as it is, for the cases that change neither.
std::string Same(const std::string &text) { return text; }
// A format 2 record as earlier tools wrote it: no Authenticode digest or
// signature of the tool.
std::string WithoutToolSignature(const std::string &text) {
  // Removes the digest and then the whole signature object, so the tool can be matched by its
  // SHA-256 alone. With the released tool's SHA-256 such a record still qualifies; with another
  // one there is no code digest left to fall back on.
  return Edited(Edited(text, "tool.authenticode_sha256", ""), "tool.signature", "");
}

// The listing and the qualification are separate answers. kFile is a match by SHA-256, kCode one
// by Authenticode digest with other bytes, kNone a match by neither, and kNotCompared means there
// was no release or no readable record to compare. An inconsistency leaves a readable record's
// listing as it was, here kFile, but in these cases it makes qualified false.
const JudgementCase kJudgements[] = {
    {"the released file", [](Made &) {}, Same, Same, true, nullptr, Listing::kFile, true},
    {"no release given", [](Made &) {}, Same, Same, false, nullptr, Listing::kNotCompared,
     std::nullopt},
    {"a failing record", [](Made &made) { made.fails = true; }, Same, Same, true, nullptr,
     Listing::kFile, false},
    {"a failing record's verdict edited to pass", [](Made &made) { made.fails = true; },
     [](const std::string &text) { return Edited(text, "verdict", "\"pass\""); }, Same, true,
     "its verdict pass is not its checks'", Listing::kFile, false},
    {"its counts edited", [](Made &made) { made.fails = true; },
     [](const std::string &text) { return Edited(Edited(text, "failed", "0"), "passed", "2"); },
     Same, true, "its counts (2 passed, 0 failed)", Listing::kFile, false},
    {"a verdict that is neither", [](Made &) {},
     [](const std::string &text) { return Edited(text, "verdict", "\"PASS\""); }, Same, true,
     "its verdict is PASS", Listing::kFile, false},
    {"no checks", [](Made &) {},
     [](const std::string &text) {
       // The counts are set to zero along with the emptied list. Were they left at 2 and 0, they
       // would contradict the list as well, and the case could no longer tell that a record
       // without checks is refused for that reason.
       return Edited(Edited(Edited(text, "checks", "[]"), "passed", "0"), "failed", "0");
     },
     Same, true, "it holds no checks", Listing::kFile, false},
    {"a time that is none", [](Made &) {},
     [](const std::string &text) { return Edited(text, "time", "\"not a time\""); },
     [](const std::string &) { return std::string("/share/PC-01-Torvane-not a time.json"); }, true,
     "is no RFC 3339 UTC time", Listing::kFile, false},
    {"a time after the summary", [](Made &made) { made.time = "2099-01-01T00:00:00Z"; }, Same, Same,
     true, "is after the summary was made", Listing::kFile, false},
    {"a day that is none", [](Made &) {},
     [](const std::string &text) { return Edited(text, "time", "\"2026-02-30T10:00:00Z\""); }, Same,
     true, "is no RFC 3339 UTC time", Listing::kFile, false},
    {"its machine edited", [](Made &) {},
     [](const std::string &text) { return Edited(text, "machine.name", "\"PC-02\""); }, Same, true,
     "its file's name is not", Listing::kFile, false},
    {"its time edited", [](Made &) {},
     [](const std::string &text) { return Edited(text, "time", "\"2026-12-19T11:00:00Z\""); }, Same,
     true, "its file's name is not", Listing::kFile, false},
    {"its platform edited", [](Made &) {},
     [](const std::string &text) { return Edited(text, "tool.platform", "\"win64x\""); }, Same,
     true, "its file's name is not", Listing::kFile, false},
    {"a name --report-in gives on a clash", [](Made &) {}, Same,
     [](const std::string &file) { return file.substr(0, file.size() - 5) + "-3.json"; }, true,
     nullptr, Listing::kFile, true},
    {"a name of one's own", [](Made &) {}, Same,
     [](const std::string &) { return std::string("/share/record.json"); }, true,
     "its file's name is not", Listing::kFile, false},
    {"format 1, of any platform", [](Made &) {},
     [](const std::string &text) {
       // Format 1 is imitated by changing the format and dropping the id and the platform. With no
       // platform in the record, its file's name cannot be held against one, so the name below may
       // say win32 wherever the test runs.
       return Edited(Edited(Edited(text, "format", "\"torvane-check-report/1\""), "id", ""),
                     "tool.platform", "");
     },
     [](const std::string &file) {
       // Keeps the path up to the machine's name, "/share/PC-01/PC-01", and adds the rest of the
       // name by hand. The time in it is Made's default, 2026-12-19T10:15:00Z, without its dashes
       // and colons; changing that default means changing this text too.
       return file.substr(0, file.find("-Torvane-")) + "-Torvane-" TORVANE_RELEASE
                                                       "-win32-20261219T101500Z.json";
     },
     true, nullptr, Listing::kFile, true},
    {"the released code, validly signed otherwise", [](Made &made) { made.sha256 = kForeign; },
     Same, Same, true, nullptr, Listing::kCode, true},
    {"the released code, unsigned, its bytes otherwise",
     [](Made &made) {
       // The code is the released one but the bytes differ, so a valid signature would have to
       // vouch for the copy. The case before this has one and qualifies; this one has none and
       // does not, although both are listed as kCode.
       made.sha256 = kForeign;
       made.status = "unsigned";
       made.signer.reset();
     },
     Same, Same, true, nullptr, Listing::kCode, false},
    {"another file",
     [](Made &made) {
       // Both digests have to change. With the SHA-256 alone the library would still be listed as
       // the released code.
       made.sha256 = kForeign;
       made.authenticode = kForeignCode;
     },
     Same, Same, true, nullptr, Listing::kNone, false},
    {"made by a tool that is not the release's",
     [](Made &made) {
       // The library itself stays the released file and is listed so. What costs the record its
       // qualification is the tool that made it, matched by neither digest; this is no
       // inconsistency, because the record agrees with itself.
       made.tool = kForeign;
       made.toolCode = kForeignCode;
     },
     Same, Same, true, nullptr, Listing::kFile, false},
    // The signed release's tool carries the bill of its unsigned build.
    {"made by the release's tool, signed", [](Made &made) { made.tool = kForeign; }, Same, Same,
     true, nullptr, Listing::kFile, true},
    {"made by the release's tool code, not validly signed",
     [](Made &made) {
       // The counterpart of the case above, which has the same foreign SHA-256 but a valid
       // signature and qualifies. The code digest counts for a tool only together with a valid
       // signature.
       made.tool = kForeign;
       made.toolStatus = "unsigned";
     },
     Same, Same, true, nullptr, Listing::kFile, false},
    {"made by the release's tool, by an earlier tool's record", [](Made &) {}, WithoutToolSignature,
     Same, true, nullptr, Listing::kFile, true},
    {"made by another tool, by an earlier tool's record: by its SHA-256 alone",
     [](Made &made) { made.tool = kForeign; }, WithoutToolSignature, Same, true, nullptr,
     Listing::kFile, false},
    {"a tool's signature that is a number", [](Made &) {},
     [](const std::string &text) { return Edited(text, "tool.signature.status", "7"); }, Same, true,
     "tool.signature.status is not a string", Listing::kFile, false},
    // Broken, a record is still seen, and never passes.
    {"a count as a string", [](Made &made) { made.fails = true; },
     [](const std::string &text) { return Edited(text, "failed", "\"1\""); }, Same, true,
     "not a whole record: failed is not a count", Listing::kFile, false},
    {"the summary's format", [](Made &made) { made.fails = true; },
     [](const std::string &text) { return Edited(text, "format", "\"torvane-fleet-summary/2\""); },
     Same, true,
     "not a whole record: not a record of the self-check: format torvane-fleet-summary/2",
     Listing::kNotCompared, false},
    {"not JSON, under a record's name", [](Made &) {},
     [](const std::string &text) { return text.substr(0, text.size() / 2); }, Same, true,
     "not a whole record: not JSON", Listing::kNotCompared, false},
    {"a path that is a number", [](Made &) {},
     [](const std::string &text) { return Edited(text, "library.path", "7"); }, Same, true,
     "library.path is not a string", Listing::kFile, false},
    {"a signer that is a list", [](Made &) {},
     [](const std::string &text) { return Edited(text, "library.signature.signer", "[]"); }, Same,
     true, "library.signature.signer is not a string or null", Listing::kFile, false},
    {"a check without its result", [](Made &) {},
     [](const std::string &text) { return Edited(text, "checks", "[{\"name\": \"x\"}]"); }, Same,
     true, "checks.0", Listing::kFile, false},
    {"a count below zero", [](Made &) {},
     [](const std::string &text) { return Edited(text, "failed", "-1"); }, Same, true,
     "failed is not a count", Listing::kFile, false},
    {"a broken record under another name", [](Made &) {},
     [](const std::string &text) { return Edited(text, "passed", "null"); },
     [](const std::string &) { return std::string("/share/x.json"); }, true,
     "not a whole record: passed is not a count", Listing::kFile, false},
};

// Takes each case through the same steps: change the defaults, write the record, edit its text,
// name its file, judge it. The listing and the qualification are compared even where an
// inconsistency is expected, so a fault found in a record cannot pass unnoticed into the other two
// answers.
TEST(Judgement, EachRecordIsCheckedBeforeItIsBelieved) {
  for (const JudgementCase &test : kJudgements) {
    SCOPED_TRACE(test.label);
    Made made;
    test.made(made);
    const std::optional<record::Bill> release =
        test.release ? std::optional<record::Bill>(Release()) : std::nullopt;
    // The name is made from Made and not from the edited text. An edit of the machine's name to
    // PC-02 is therefore filed under PC-01's name, which is how the judgement notices it.
    const Checked checked = Judged(test.edit(RecordText(made)), test.name(FileOf(made)), release);
    if (test.inconsistency == nullptr) {
      EXPECT_EQ(checked.inconsistencies, std::vector<std::string>());
    } else {
      // Looks before front() is called, which must not happen on an empty list. Being an ASSERT,
      // it ends the whole test, so the cases after a failing one are not run.
      ASSERT_FALSE(checked.inconsistencies.empty());
      // The words are looked for in the first inconsistency alone. Where a record has more than
      // one, the order in which they are found is thus part of what is tested; for a broken record
      // the "not a whole record" reason has to lead.
      EXPECT_NE(checked.inconsistencies.front().find(test.inconsistency), std::string::npos)
          << checked.inconsistencies.front();
    }
    EXPECT_EQ(checked.listing, test.listing);
    EXPECT_EQ(checked.qualified, test.qualified);
  }
}

// What is no whole record, or none at all, is told from a record.
TEST(Judgement, FilesThatAreNoRecord) {
  const std::string genuine = RecordText(Made());
  // The two summaries differ in how much of one they are: a complete one is known as the fleet's
  // own output, while its format string with an empty list of machines is not enough and is
  // reported as a foreign format. The nested brackets ask that the reader refuse great depth with
  // an error instead of recursing until the stack is gone.
  const struct {
    const char *label;
    std::string text;
    fleet::Read read;
    const char *why;
  } cases[] = {
      {"not JSON", "{\"format\": ", fleet::Read::kNotARecord, "not JSON"},
      {"100,000 nested [", std::string(100000, '['), fleet::Read::kNotARecord, "not JSON"},
      {"past 1 MiB", std::string(record::kJsonFileLimit + 1, ' '), fleet::Read::kNotARecord,
       "larger than 1048576 bytes"},
      {"another format", "{\"format\": \"plant-inventory/2\"}", fleet::Read::kNotARecord,
       "format plant-inventory/2"},
      {"a summary", fleet::SummaryJson(fleet::Summary()), fleet::Read::kOwnOutput,
       "a fleet summary"},
      {"a summary's format only", "{\"format\": \"torvane-fleet-summary/2\", \"machines\": []}",
       fleet::Read::kNotARecord, "format torvane-fleet-summary/2"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.label);
    Checked checked;
    std::string why;
    // The name matters here as much as the text. "/share/x.json" is no record's name, so
    // unreadable text is no record; the same kind of text under a record's name counts as a broken
    // record in the judgement cases above.
    EXPECT_EQ(fleet::ReadChecked(test.text, "/share/x.json", checked, why), test.read);
    EXPECT_NE(why.find(test.why), std::string::npos) << why;
  }
}

// A file past the size limit is known by its start alone.
TEST(Judgement, FilesPastTheLimit) {
  // The name a default record would be filed under. It carries PC-01 and the time, which are
  // expected back below although none of the texts holds them.
  const std::string record = FileOf(Made());
  const struct {
    const char *label;
    // The starts are cut in the middle of the JSON and could not be parsed. Forty characters of an
    // empty summary are enough to know the fleet's own output by, unless the file bears a record's
    // name, which takes precedence in the last case: a PC's record must not vanish behind a
    // summary's first bytes.
    std::string start, file;
    fleet::Read read;
  } cases[] = {
      {"the summary's own", fleet::SummaryJson(fleet::Summary()).substr(0, 40), "/share/s.json",
       fleet::Read::kOwnOutput},
      {"a record's name", "{\"format\": \"torvane-check-report/2\"", record, fleet::Read::kRecord},
      {"neither", "{\"format\": \"torvane-check-report/2\"", "/share/x.json",
       fleet::Read::kNotARecord},
      {"the summary's start under a record's name",
       fleet::SummaryJson(fleet::Summary()).substr(0, 40), record, fleet::Read::kRecord},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.label);
    Checked checked;
    std::string why;
    // The last argument says that the file is past the limit and that the text is just its start.
    // Without it these texts would be treated as whole files and fail as JSON.
    EXPECT_EQ(fleet::ReadChecked(test.start, test.file, checked, why, true), test.read);
    if (test.read == fleet::Read::kRecord) {
      // Machine and time can come from the file's name alone here. The time stands there in its
      // compact form, 20261219T101500Z, and has to come back as 2026-12-19T10:15:00Z to be
      // comparable with that of other records.
      EXPECT_EQ(checked.machine, std::optional<std::string>("PC-01"));
      EXPECT_EQ(checked.time, Made().time);
      ASSERT_FALSE(checked.inconsistencies.empty());
      EXPECT_EQ(checked.inconsistencies[0], "not a whole record: larger than 1048576 bytes");
    }
  }
}

// Records of a fleet in; its rows, each row's marks and the totals out.
struct FleetCase {
  // The number of entries in attention is also the number of rows expected, so an unmarked row
  // needs an empty list of its own. Where shownTimes is empty, or shorter than the rows, the
  // remaining rows' times are not compared.
  const char *label;
  std::vector<Made> records;
  Against release;
  std::vector<std::vector<std::string>> attention; // a row's marks, in row order
  std::vector<std::string> shownTimes;             // each row's record
};

// The change is applied after the machine's name is set, so it starts from a complete default
// record. Without a change the result is a passing record of that machine.
Made Of(
    const char *machine, std::function<void(Made &)> change = [](Made &) {}) {
  Made made;
  made.machine = machine;
  change(made);
  return made;
}

// Replaces both digests, so the library matches the release neither as a file nor as code, and no
// signature can make up for it.
const std::function<void(Made &)> kForeignFile = [](Made &made) {
  made.sha256 = kForeign;
  made.authenticode = kForeignCode;
};

// The cases fall into groups: the host's copy awaiting a restart, which record a row shows,
// libraries that are not the release's, signers, and tools. Several come in pairs that differ in
// one fact, such as the release given or the time, so that the fact deciding a mark can be read
// off them.
TEST(Fleet, RowsAndMarks) {
  const std::string failed = "failed: version";
  const std::string foreign = "not a file of the release";
  const std::string mallory =
      "another signer: certificate " + kMallory + " (Mallory Ltd), the released file's " + kVendor;
  // The Authenticode digest stays the released one: this is the released code under another
  // signature. Against the signed bill it is marked for its certificate; against the unsigned bill
  // its valid signature is enough and it is not marked.
  const std::function<void(Made &)> kMalloryCode = [](Made &made) {
    made.sha256 = kForeign;
    made.signer = std::string("Mallory Ltd");
    made.signerSha256 = kMallory;
  };
  const std::string pending =
      "pending restart: the host's copy is replaced at the next restart by " +
      std::string(kStaged) + "; file a record after the restart";
  // hostSha256 is left unset, so the copy is recorded with the library's own bytes. A later record
  // clears the mark when it shows those bytes in place at the same path on the same machine.
  const auto pendingRestart = [](Made &made) { made.hostPlacement = "pending restart"; };
  const FleetCase cases[] = {
      {"a host's copy pending restart, with a release or without one: marked",
       {Of("PC-01", pendingRestart),
        Of("PC-02", [](Made &made) { made.hostPlacement = "in place"; })},
       kUnsignedBill,
       {{pending}, {}},
       {}},
      {"one machine's records under its name in two cases: one row, the newer shown",
       {Of("PC-01"), Of("pc-01", [](Made &made) { made.time = "2026-12-19T10:17:00Z"; })},
       kUnsignedBill,
       {{}},
       {"2026-12-19T10:17:00Z"}},
      {"pending restart without a release",
       {Of("PC-01", pendingRestart)},
       kNoRelease,
       {{pending}},
       {}},
      {"pending restart, then a newer record of the host's copy in place: cleared",
       {Of("PC-01", pendingRestart), Of("PC-01",
                                        [](Made &made) {
                                          // The clearing case: same machine, same host path, same
                                          // bytes, two minutes newer and consistent. The cases
                                          // that follow each spoil one of these conditions, and
                                          // the mark has to stay.
                                          made.hostPlacement = "in place";
                                          made.time = "2026-12-19T10:17:00Z";
                                        })},
       kUnsignedBill,
       {{}},
       {"2026-12-19T10:17:00Z"}},
      {"pending restart, then a newer record of the host's copy in place with other bytes: still "
       "marked",
       {Of("PC-01", pendingRestart), Of("PC-01",
                                        [](Made &made) {
                                          made.hostPlacement = "in place";
                                          // Zeros match none of the digests defined above. The
                                          // copy is in place, but it is not the one that was
                                          // waiting for the restart, so the wait is not over.
                                          made.hostSha256 = std::string(64, '0');
                                          made.time = "2026-12-19T10:17:00Z";
                                        })},
       kUnsignedBill,
       {{pending}},
       {"2026-12-19T10:17:00Z"}},
      {"pending restart, then a newer record of the host's copy in place, not believed: still "
       "marked",
       {Of("PC-01", pendingRestart), Of("PC-01",
                                        [](Made &made) {
                                          made.hostPlacement = "in place";
                                          // Being after kNow makes this record inconsistent. It is
                                          // still the newest and so the one shown, with its own
                                          // mark first, but what it says of the host's copy is not
                                          // believed and the older pending mark remains beside it.
                                          made.time = "2099-01-01T00:00:00Z";
                                        })},
       kUnsignedBill,
       {{"inconsistent record: its time 2099-01-01T00:00:00Z is after the summary was made",
         pending}},
       {"2099-01-01T00:00:00Z"}},
      {"pending restart, then a newer record that never looked at the host's copy: still marked",
       {Of("PC-01", pendingRestart),
        Of("PC-01", [](Made &made) { made.time = "2026-12-19T10:17:00Z"; })},
       kUnsignedBill,
       {{pending}},
       {"2026-12-19T10:17:00Z"}},
      {"pending restart, then a newer record of another host's copy in place: still marked",
       {Of("PC-01", pendingRestart), Of("PC-01",
                                        [](Made &made) {
                                          made.hostPlacement = "in place";
                                          // The same file name in another folder is another host's
                                          // copy, and its being in place says nothing about the
                                          // one on D:.
                                          made.hostPath = "E:\\Host\\Torvane.dll";
                                          made.time = "2026-12-19T10:17:00Z";
                                        })},
       kUnsignedBill,
       {{pending}},
       {"2026-12-19T10:17:00Z"}},
      {"pending restart, then another machine's record of its copy in place: still marked",
       {Of("PC-01", pendingRestart), Of("PC-02",
                                        [](Made &made) {
                                          // The path and the bytes match, but they were seen on
                                          // PC-02. Paths are compared within one machine, as two
                                          // machines can well have the same one.
                                          made.hostPlacement = "in place";
                                          made.time = "2026-12-19T10:17:00Z";
                                        })},
       kUnsignedBill,
       {{pending}, {}},
       {}},
      // A process held the reference copy at install: its record checked
      // the staged file, a row of its own; the record after the restart,
      // of the reference copy, clears it from its row, the host's copy
      // spelled otherwise.
      {"the staged reference copy's row, then the host's copy in place in another row: cleared",
       {Of("PC-01",
           [](Made &made) {
             // Another library path puts this record in a row of its own, so the mark and the
             // record that clears it end up in different rows. Clearing must therefore look
             // through the machine's records and not just those of one row.
             made.hostPlacement = "pending restart";
             made.path = "C:\\Program Files\\Torvane\\msi4f2c.tmp";
           }),
        Of("PC-01",
           [](Made &made) {
             made.hostPlacement = "in place";
             // The same path as the default hostPath, D:\Host\Torvane.dll, in other letter case
             // and with forward slashes. Windows takes both for one file, so the comparison has to
             // as well.
             made.hostPath = "d:/host/TORVANE.DLL";
             made.time = "2026-12-19T10:17:00Z";
           })},
       kUnsignedBill,
       {{}, {}},
       {"2026-12-19T10:17:00Z", "2026-12-19T10:15:00Z"}},
      {"a tie within a second: the worse",
       {Of("PC-01"), Of("PC-01", [](Made &made) { made.fails = true; })},
       kUnsignedBill,
       {{failed}},
       {"2026-12-19T10:15:00Z"}},
      {"a failure within the latest minute: the worse",
       {Of("PC-01", [](Made &made) { made.fails = true; }),
        Of("PC-01", [](Made &made) { made.time = "2026-12-19T10:15:40Z"; })},
       kUnsignedBill,
       {{failed}},
       {"2026-12-19T10:15:00Z"}},
      {"a failure before it: the latest",
       {Of("PC-01", [](Made &made) { made.fails = true; }),
        Of("PC-01", [](Made &made) { made.time = "2026-12-19T10:17:00Z"; })},
       kUnsignedBill,
       {{}},
       {"2026-12-19T10:17:00Z"}},
      {"a clock set ahead: seen, and never passing",
       {Of("PC-01"), Of("PC-01", [](Made &made) { made.time = "2099-01-01T00:00:00Z"; })},
       kUnsignedBill,
       {{"inconsistent record: its time 2099-01-01T00:00:00Z is after the summary was made"}},
       {"2099-01-01T00:00:00Z"}},
      {"two hosts on one PC: two rows",
       {Of("PC-01"), Of("PC-01", [](Made &made) { made.path = "D:\\Host2\\Torvane.dll"; })},
       kUnsignedBill,
       {{}, {}},
       {"2026-12-19T10:15:00Z", "2026-12-19T10:15:00Z"}},
      {"3 of 4 with a foreign library: the 3 marked",
       {Of("PC-01"), Of("PC-02", kForeignFile), Of("PC-03", kForeignFile),
        Of("PC-04", kForeignFile)},
       kUnsignedBill,
       {{}, {foreign}, {foreign}, {foreign}},
       {}},
      {"3 of 4 foreign, no release: none marked by what others hold",
       {Of("PC-01"), Of("PC-02", kForeignFile), Of("PC-03", kForeignFile),
        Of("PC-04", kForeignFile)},
       kNoRelease,
       {{}, {}, {}, {}},
       {}},
      {"another signer: the released file's certificate, never the majority's",
       {Of("PC-01"), Of("PC-02", kMalloryCode), Of("PC-03", kMalloryCode),
        Of("PC-04", kMalloryCode)},
       kSignedBill,
       {{}, {mallory}, {mallory}, {mallory}},
       {}},
      // Against an unsigned build's bill no record makes a signer the
      // release's: the released code is judged by its own signature.
      {"another signer against an unsigned build's bill: never a reference from records",
       {Of("PC-01"), Of("PC-02", kMalloryCode)},
       kUnsignedBill,
       {{}, {}},
       {}},
      {"another signer: by certificate, not by display name",
       {Of("PC-01"), Of("PC-02",
                        [](Made &made) {
                          // The display name stays "Torvane Release" while the certificate
                          // changes. A comparison by name would see nothing; the expected mark
                          // gives the certificate first and the name in brackets.
                          made.sha256 = kForeign;
                          made.signerSha256 = kMallory;
                        })},
       kSignedBill,
       {{},
        {"another signer: certificate " + kMallory + " (Torvane Release), the released file's " +
         kVendor}},
       {}},
      {"no copy of the released file: no reference, the released code qualified",
       {Of("PC-01", [](Made &made) { made.sha256 = kForeign; })},
       kUnsignedBill,
       {{}},
       {}},
      {"a record of the released file that names another signer than the bill's",
       {Of("PC-01"), Of("PC-02", [](Made &made) { made.signerSha256 = kMallory; })},
       kSignedBill,
       {{},
        {"the released file's record names the certificate " + kMallory +
         ", not the release's signer " + kVendor}},
       {}},
      // A signed fleet: the genuine signed DLL and tool are the released
      // files; the same code under another signature, nested or alone, or
      // none, is marked and never qualified.
      {
          "a signed fleet",
          {Of("PC-01"), Of("PC-02", kMalloryCode),
           Of("PC-03",
              [](Made &made) {
                // The certificate and the code are the release's, and just the file's bytes
                // differ. Since the signed bill holds the digest of the signed file, even the
                // right signer does not make this the released file.
                made.sha256 = kForeign; // a signature nested in the released one
              }),
           Of("PC-04",
              [](Made &made) {
                // With no signature there is neither a name nor a certificate, so both are
                // cleared. The row gets two marks: one from the comparison with the release, one
                // from the comparison with the other machines, whose copies are validly signed.
                made.sha256 = kForeign;
                made.status = "unsigned";
                made.signer.reset();
                made.signerSha256.reset();
              }),
           Of("PC-05",
              [](Made &made) {
                // The library is left as released, so the mark is about the tool alone: its code
                // is the release's, its bytes and its certificate are not. The tool's signature is
                // still valid here, which shows that validity alone does not do against a signed
                // bill.
                made.tool = kForeign;
                made.toolSigner = kMallory;
              })},
          kSignedBill,
          {{},
           {mallory},
           {"the released code, signed differently (not the same file as released): by the "
            "certificate " +
            kVendor +
            " (Torvane Release) with a signature that is not the released file's (another nested, "
            "or "
            "its own replaced)"},
           {"the released code, unsigned (the released file is signed by the certificate " +
                kVendor + ")",
            "not validly signed (unsigned) where other machines' copies are"},
           {"made by the release's tool code, not by the released tool: the released code, signed "
            "differently (not the same file as released): by the certificate " +
            kMallory + ", not the release's signer " + kVendor}},
          {}},
      {"made by a tool that is not the release's",
       {Of("PC-01",
           [](Made &made) {
             // Both of the tool's digests change. With the code digest left as it was, its valid
             // signature would make it the release's tool, as the next case shows.
             made.tool = kForeign;
             made.toolCode = kForeignCode;
           })},
       kUnsignedBill,
       {{"made by a tool that is not the release's (SHA-256 " + kForeign + ")"}},
       {}},
      {"made by the release's tool, signed",
       {Of("PC-01", [](Made &made) { made.tool = kForeign; })},
       kUnsignedBill,
       {{}},
       {}},
      {"made by the release's tool code, not validly signed",
       {Of("PC-01",
           [](Made &made) {
             // The code is the release's and the SHA-256 is not, so it comes down to the
             // signature, and "invalid" fails as "unsigned" would. The status is repeated in the
             // mark.
             made.tool = kForeign;
             made.toolStatus = "invalid";
           })},
       kUnsignedBill,
       {{"made by the release's tool code, signed differently, and not validly signed (invalid)"}},
       {}},
      {"not validly signed where others are",
       {Of("PC-01"), Of("PC-02",
                        [](Made &made) {
                          // No release is given, so this mark comes from the fleet itself: one
                          // validly signed copy on PC-01 is enough to make the unsigned one stand
                          // out.
                          made.status = "unsigned";
                          made.signer.reset();
                        })},
       kNoRelease,
       {{}, {"not validly signed (unsigned) where other machines' copies are"}},
       {}},
      {"the released code, unsigned, its bytes otherwise",
       {Of("PC-01",
           [](Made &made) {
             // The machine is alone in its fleet, so there are no other copies to compare with and
             // the mark about other machines is absent. What remains comes from the comparison
             // with the bill.
             made.sha256 = kForeign;
             made.status = "unsigned";
             made.signer.reset();
           })},
       kUnsignedBill,
       {{"the released code, signed differently, and not validly signed"}},
       {}},
  };
  for (const FleetCase &test : cases) {
    SCOPED_TRACE(test.label);
    const std::optional<record::Bill> release = ReleaseOf(test.release);
    std::vector<Checked> records;
    for (std::size_t i = 0; i < test.records.size(); ++i) {
      const Made &made = test.records[i];
      std::string file = FileOf(made);
      // Two records of one machine with the same time would share a name, so the second gets the
      // "-2" that is accepted as a name given on a clash. The last five characters cut off are
      // ".json". Just the record before is compared, so a case can hold two such records next to
      // each other, but not three.
      if (i > 0 && FileOf(test.records[i - 1]) == file)
        file = file.substr(0, file.size() - 5) + "-2.json";
      records.push_back(Judged(RecordText(made), file, release));
    }
    // The release has to be the one the records were judged against above; the rows combine the
    // judgements made there with comparisons made here.
    const fleet::Summary summary = fleet::SummariseRecords(records, release);
    // Has to hold before the loop, which uses the rows' positions to index the expected marks.
    ASSERT_EQ(summary.machines.size(), test.attention.size());
    for (std::size_t i = 0; i < summary.machines.size(); ++i) {
      EXPECT_EQ(summary.machines[i].attention, test.attention[i]) << summary.machines[i].name;
      if (i < test.shownTimes.size()) {
        EXPECT_EQ(summary.machines[i].latest.time, test.shownTimes[i]);
      }
    }
    // A row that needs attention, of any kind, and the fleet does not hold.
    const bool marked = std::any_of(test.attention.begin(), test.attention.end(),
                                    [](const auto &row) { return !row.empty(); });
    EXPECT_EQ(fleet::FleetHolds(summary), !marked);
    EXPECT_EQ(fleet::SummaryStatus(summary), marked ? tools::kFleetFails : tools::kSuccess);
  }
}

// A PC's newest record, failing and then broken, still shows: never the
// older passing one.
TEST(Fleet, ABrokenRecordIsNeverHidden) {
  // Both records are PC-01's, the older one a day earlier and passing. If the newer were dropped
  // for being unreadable, the summary would show a healthy PC.
  Made older, newer;
  older.time = "2026-12-18T10:15:00Z";
  newer.fails = true;
  // Four ways to break the newer record: a field of the wrong type, another format, a complete
  // fleet summary in its place, and a text cut off after 100 characters. Since the name is still a
  // record's, Judged expects each to be read as a record.
  for (const std::string &broken :
       {Edited(RecordText(newer), "failed", "\"1\""),
        Edited(RecordText(newer), "format", "\"torvane-fleet-summary/2\""),
        fleet::SummaryJson(fleet::Summary()), RecordText(newer).substr(0, 100)}) {
    SCOPED_TRACE(broken.substr(0, 60));
    const fleet::Summary summary =
        fleet::SummariseRecords({Judged(RecordText(older), FileOf(older), Release()),
                                 Judged(broken, FileOf(newer), Release())},
                                Release());
    EXPECT_FALSE(fleet::FleetHolds(summary));
    ASSERT_FALSE(summary.machines.empty());
    // The last row is looked at, not the first, because a record broken beyond reading cannot give
    // its library's path and need not share the older one's row. The number of rows is left open
    // for the same reason.
    EXPECT_EQ(summary.machines.back().latest.file, FileOf(newer));
    EXPECT_EQ(summary.totals.inconsistent, 1u);
  }
}

TEST(Outputs, CsvFieldsASpreadsheetWouldRun) {
  const struct {
    const char *text, *field;
  } cases[] = {
      {"PC-01", "PC-01"},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      // A tab, a line break or a format character is shown as the console
      // shows it, so that no cell reads as another.
      {"\tx", "\\x09x"},
      {"\rx", "\\x0Dx"},
      {"a\nb", "a\\x0Ab"},
      {"PC-\u202e1000-XL", "PC-\\u202E1000-XL"},
      {"-\u2066=1", "'-\\u2066=1"},
      {"a,b", "\"a,b\""},
      {"", ""},
  };
  for (const auto &test : cases)
    EXPECT_EQ(fleet::CsvField(test.text), test.field) << test.text;
}

TEST(Outputs, ConsoleNamesOnOneLine) {
  // A machine's name comes from its record and may hold a line break or a terminal's control
  // sequence. Printed as it is, this one would add a false line of totals and then erase a line;
  // escaped, it stays on the line it belongs to.
  EXPECT_EQ(tools::ConsoleText("PC\n1 machines: 1 passing\x1b[2K"),
            "PC\\x0A1 machines: 1 passing\\x1B[2K");
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "f"
  // after \xbc would become part of it. The text holds a letter outside ASCII, which stays, the
  // control character U+009B, the delete character, and a byte that is not valid UTF-8 and becomes
  // U+FFFD.
  EXPECT_EQ(tools::ConsoleText("Pr\xc3\xbc"
                               "f \xc2\x9b"
                               "x \x7f \xff"),
            "Pr\xc3\xbc"
            "f \\u009Bx \\x7F \xef\xbf\xbd");
}

// Format characters (Unicode's Cf) show escaped: a turn of direction
// would show "PC-\u202e1000-XL" as PC-LX-0001, and an invisible one hides
// between letters. Their neighbours, and other letters, show as they are.
TEST(Outputs, FormatCharactersShownEscaped) {
  const struct {
    const char *text, *shown;
  } cases[] = {
      {"PC-\u202e1000-XL", "PC-\\u202E1000-XL"},
      {"C:\\Filters\\\u202elld.exe", "C:\\Filters\\\\u202Elld.exe"},
      {"a\u2066b\u2069c", "a\\u2066b\\u2069c"},
      {"\ufeffPC", "\\uFEFFPC"},
      {"so\u00adft \u200b \u061c \u0605 \u180e", "so\\u00ADft \\u200B \\u061C \\u0605 \\u180E"},
      {"\U000110BD \U0001D173 \U000E0001 \U000E007F \U0001343F",
       "\\U000110BD \\U0001D173 \\U000E0001 \\U000E007F \\U0001343F"},
      {"\u2065\u2070 \u00ac\u00ae \u05d0 \U0001D172 \U000E0080",
       "\u2065\u2070 \u00ac\u00ae \u05d0 \U0001D172 \U000E0080"},
  };
  for (const auto &test : cases)
    EXPECT_EQ(tools::ConsoleText(test.text), test.shown) << test.shown;
}

#if !defined(_WIN32)

// A share holding what no summary may be broken by, beside one record:
// each passed over by name, the record summarised.
class HostileShare : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders. A folder left by an earlier run under the same id is removed first, as its files
    // would be counted in the summary.
    root_ = fs::temp_directory_path() /
            ("torvane-fleet-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    share_ = root_ / "share";
    fs::create_directories(share_ / "PC-01");
    // Opened to other users because one test reads the share from a child process that has given
    // up root. Without this, the mode set by the umask could keep that child out of the whole
    // share and not just out of the locked folder.
    fs::permissions(root_, fs::perms::all);
    fs::permissions(share_, fs::perms::all);
    fs::permissions(share_ / "PC-01", fs::perms::all);
    const Made made;
    const std::string name =
        record::RecordName(made.machine, TORVANE_RELEASE, record::kPlatformName, made.time);
    Put(share_ / "PC-01" / (name + ".json"), RecordText(made));
  }
  void TearDown() override {
    // The locked folder gets its permissions back before the removal, since an ordinary user could
    // not list it to empty it. Most tests have no such folder, so the error is ignored, and
    // clean-up does not fail a test.
    std::error_code ignored;
    fs::permissions(share_ / "locked", fs::perms::all, ignored);
    fs::remove_all(root_, ignored);
  }
  static void Put(const fs::path &path, const std::string &bytes) {
    // The stream is a temporary, so it is closed, and its bytes written, by the end of the
    // statement. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Why the summary passed over the file, or "" where it did not.
  static std::string Why(const fleet::Summary &summary, const fs::path &file) {
    // Names are compared as text, so the file has to be spelled as the summary builds it: the
    // folder as it was given, then the path below it.
    for (const fleet::Passed &skipped : summary.skipped)
      if (skipped.file == file.string())
        return skipped.why;
    return "";
  }

  // root_ is the folder that is removed at the end; share_ lies within it, so a test can put files
  // beside the share that are removed too but must not be found by way of it.
  fs::path root_, share_;
};

TEST_F(HostileShare, EachIsPassedOverByName) {
  Put(share_ / "nested.json", std::string(100000, '['));
  Put(share_ / "empty.json", "");
  {
    // The block closes the stream before the file is resized, so its opening text is on disk by
    // then. Growing the file to 24 MiB fills the rest with zeros and needs no 24 MiB to be
    // written; it starts like a record but has no record's name, so it is passed over.
    std::ofstream big(share_ / "big.json", std::ios::binary);
    big << "{\"format\": \"torvane-check-report/2\", \"pad\": \"";
  }
  fs::resize_file(share_ / "big.json", 24 << 20);
  // Reading from /dev/zero never ends, and opening the fifo below for reading would wait for a
  // writer that does not come. Both have to be recognised by their type before they are opened, or
  // the test hangs.
  fs::create_symlink("/dev/zero", share_ / "zero.json");
  ASSERT_EQ(mkfifo((share_ / "fifo.json").c_str(), 0666), 0);
  // A link to its own folder could be descended into without end, and the two after it point at
  // each other and lead nowhere. Not following links settles both.
  fs::create_directory_symlink(".", share_ / "loop");
  fs::create_directory_symlink("loop-b", share_ / "loop-a");
  fs::create_directory_symlink("loop-a", share_ / "loop-b");
  fs::create_directory(root_ / "outside");
  // A good record of another machine, reachable from the share through a linked folder and a
  // linked file. If either were followed, PC-09 would appear as a second row and the count of one
  // machine below would fail.
  Put(root_ / "outside" / "other.json", RecordText(Of("PC-09")));
  fs::create_directory_symlink(root_ / "outside", share_ / "out");
  fs::create_symlink(root_ / "outside" / "other.json", share_ / "other.json");
  Put(share_ / "summary.json", fleet::SummaryJson(fleet::Summary()));
  // A fleet's summary past the size limit, filed in the share.
  Put(share_ / "large summary.json", fleet::SummaryJson(fleet::Summary()).substr(0, 40) +
                                         std::string(record::kJsonFileLimit, ' '));
  // This run's own output, left by an earlier run as no summary at all.
  Put(share_ / "this run.json", "not yet");

  // The share is given twice in two spellings, and a folder within it as well. The second spelling
  // is dropped from the list of folders. PC-01 stays in it, but its record is still read once,
  // which the zero older records confirm.
  const fleet::Summary summary =
      fleet::Summarise({share_.string(), share_.string() + "/.", (share_ / "PC-01").string()},
                       Release(), kNow, {(share_ / "this run.json").string()});
  ASSERT_EQ(summary.machines.size(), 1u);
  EXPECT_EQ(summary.machines[0].olderRecords, 0u);
  EXPECT_EQ(summary.folders,
            (std::vector<std::string>{share_.string(), (share_ / "PC-01").string()}));
  EXPECT_EQ(summary.inputs.size(), 4u); // the record, nested, empty and the summary
  const struct {
    const char *name, *why;
  } passed[] = {
      {"nested.json", "not JSON"},
      {"empty.json", "empty"},
      {"big.json", "larger than 1048576 bytes"},
      {"zero.json", "a link, not followed"},
      {"fifo.json", "not a regular file"},
      {"loop", "a link, not followed"},
      {"loop-a", "a link, not followed"},
      {"loop-b", "a link, not followed"},
      {"out", "a link, not followed"},
      {"other.json", "a link, not followed"},
  };
  for (const auto &file : passed) {
    const std::string why = Why(summary, share_ / file.name);
    // rfind with position 0 finds the words just at the very start, so this tests a prefix; what
    // follows them, such as a parser's message, is left open.
    EXPECT_EQ(why.rfind(file.why, 0), 0u) << file.name << ": " << why;
  }
  // Holds the list to exactly the files named above, so nothing else was passed over. The fleet's
  // own outputs are in leftOut instead, with the reason they are not taken for faulty input.
  EXPECT_EQ(summary.skipped.size(), std::size(passed));
  ASSERT_EQ(summary.leftOut.size(), 3u);
  EXPECT_EQ(summary.leftOut[0].file, (share_ / "large summary.json").string());
  EXPECT_EQ(summary.leftOut[1].file, (share_ / "summary.json").string());
  EXPECT_EQ(summary.leftOut[2].file, (share_ / "this run.json").string());
  // The one machine passes, yet the status says that input was skipped: a summary that could not
  // look at everything must not report plain success.
  EXPECT_EQ(fleet::SummaryStatus(summary), tools::kInputSkipped);
}

// A folder given that is not there, or is a file: passed over by its name,
// the other folders summarised all the same.
TEST_F(HostileShare, AFolderGivenThatCannotBeRead) {
  Put(share_ / "a file", "");
  // A missing folder and a file given as a folder take the same way: both are named as given, with
  // a reason that starts alike, and PC-01's record is summarised beside them.
  for (const fs::path &given : {share_ / "no such folder", share_ / "a file"}) {
    const fleet::Summary summary =
        fleet::Summarise({given.string(), (share_ / "PC-01").string()}, Release(), kNow, {});
    EXPECT_EQ(summary.machines.size(), 1u) << given;
    EXPECT_EQ(Why(summary, given).rfind("cannot be read: ", 0), 0u) << given;
    EXPECT_EQ(fleet::SummaryStatus(summary), tools::kInputSkipped) << given;
  }
}

// Hard links to a PC's newest record, which fails: one named as this
// run's output, one under a name of its own, one below another folder.
// The record is read once, under its own name, and counted; each other
// name is listed; the PC's older pass is not shown.
TEST_F(HostileShare, AHardLinkHidesNoRecord) {
  // An hour newer than the passing record from SetUp and still before kNow, so it is consistent
  // and is the one to show.
  Made newer = Of("PC-01", [](Made &made) {
    made.fails = true;
    made.time = "2026-12-19T11:15:00Z";
  });
  const fs::path record =
      share_ / "PC-01" /
      (record::RecordName(newer.machine, TORVANE_RELEASE, record::kPlatformName, newer.time) +
       ".json");
  Put(record, RecordText(newer));
  fs::create_directory(share_ / "PC-02");
  // The third link has the record's own file name in another machine's folder, so its name alone
  // cannot tell it from the original. The first is also passed to Summarise as an output, and must
  // not take the record out of the summary with it.
  const fs::path links[] = {share_ / "IQ Torvane 1.0.0.json", share_ / "PC-02" / "zz.json",
                            share_ / "PC-02" / record.filename()};
  for (const fs::path &link : links)
    fs::create_hard_link(record, link);
  // PC-02 is given as a folder of its own besides the share that contains it, so the links in it
  // can be reached by two ways and still have to be listed once.
  const fleet::Summary summary = fleet::Summarise({share_.string(), (share_ / "PC-02").string()},
                                                  Release(), kNow, {links[0].string()});
  ASSERT_EQ(summary.machines.size(), 1u);
  EXPECT_EQ(summary.machines[0].latest.file, record.string());
  // The one older record is SetUp's passing one. Had a link been counted as a record, there would
  // be more, and more than two inputs.
  EXPECT_EQ(summary.machines[0].olderRecords, 1u);
  EXPECT_EQ(fleet::SummaryStatus(summary), tools::kFleetFails);
  EXPECT_EQ(summary.inputs.size(), 2u);
  // The link named as this run's output is listed among the second names and not here. Leaving it
  // out as an output would hide that it is the same file as a failing record.
  EXPECT_TRUE(summary.leftOut.empty());
  std::vector<std::string> listed;
  for (const fleet::Passed &other : summary.secondNames) {
    listed.push_back(other.file);
    EXPECT_NE(other.why.find("of " + record.string()), std::string::npos) << other.why;
  }
  std::sort(listed.begin(), listed.end());
  // The sorted order is not the order of the links: "IQ" comes before "PC-02", and within PC-02
  // the record's name, which starts with "PC-01", comes before "zz.json".
  EXPECT_EQ(listed,
            (std::vector<std::string>{links[0].string(), links[2].string(), links[1].string()}));
}

// A folder below that cannot be read, as a user who may not: named, and
// the rest of the share summarised. The summary runs in a child process
// under an unprivileged user where this one is root, whom no mode stops.
TEST_F(HostileShare, AFolderThatCannotBeReadIsNamed) {
  // The record is written before the permissions are taken away, as afterwards an ordinary user
  // could not create it.
  fs::create_directory(share_ / "locked");
  Put(share_ / "locked" / "record.json", RecordText(Of("PC-02")));
  fs::permissions(share_ / "locked", fs::perms::none);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is given up first, because after setuid the process may no longer change it. If
    // either call fails, the child ends with 3, which sets a failure to change users apart from a
    // wrong summary, reported as 1.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(3);
    const fleet::Summary summary = fleet::Summarise({share_.string()}, Release(), kNow);
    const bool named =
        Why(summary, share_ / "locked").rfind("a folder that cannot be read", 0) == 0;
    // The child reports by its exit status, because a gtest failure recorded in it would not reach
    // the parent. _exit ends it at once, without returning into gtest, so TearDown does not run
    // there and remove the share while the parent still uses it.
    _exit(named && summary.machines.size() == 1 && summary.skipped.size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning just for a child that ended by itself; one killed by a signal
  // fails here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

} // namespace
