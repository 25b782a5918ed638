// The self-check's workflow over the built library, as the tool runs it:
// the command line's options in; the exit status, the record's checks and
// copies and the record folder's files out.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/exit_status.h"
#include "tools/qualify/check.h"
#include "tools/qualify/modes.h"
#include "tools/qualify/options.h"
#include "tools/record/json_reader.h"
#include "tools/record/record.h"
#include "tools/system/host.h"

namespace torvane::qualify {
namespace {

namespace fs = std::filesystem;

class QualifyTest : public testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(root_);
    fs::create_directories(root_ / "host");
    fs::create_directories(root_ / "other");
    fs::copy_file(kLibrary, root_ / "host" / "copy");
    std::ofstream(root_ / "host" / "another") << "not the library";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The options as the command line gives them, with the library built and
  // a record at root/record.
  Options Given(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(),
                     {"--library", kLibrary, "--check", "--report", (root_ / "record").string()});
    std::string error;
    const std::optional<Options> options = ParseOptions(arguments, error);
    EXPECT_TRUE(options) << error;
    return options.value_or(Options{});
  }

  static boost::json::value Read(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    boost::json::value value;
    std::string error;
    EXPECT_TRUE(record::ParseJson(text, value, error)) << file << ": " << error;
    return value;
  }
  boost::json::value Record() const { return Read(root_ / "record.json"); }

  // The record's check of that name: its detail, null where it passed;
  // nothing where the record has no such check.
  static std::optional<boost::json::value> Detail(const boost::json::value &made,
                                                  const char *name) {
    for (const boost::json::value &check : made.at("checks").as_array())
      if (check.at("name") == name)
        return check.at("detail");
    return std::nullopt;
  }

  // A string's text; empty for null.
  static std::string Text(const boost::json::value &value) {
    return value.is_null() ? std::string() : std::string(value.as_string());
  }

  static std::string Sha256(const std::string &path) {
    return record::HashFile(path).sha256.value_or("");
  }

  const std::string kLibrary = system::FullPath(TORVANE_LIBRARY_PATH);
  // In the preset's own build folder: the presets' suites run at once.
  const fs::path root_ = fs::path(kLibrary).parent_path().parent_path() / "qualify test";
};

// The list the tool prints is the checks as they run, in their order: every
// check of this platform, each caller's check asked for.
TEST_F(QualifyTest, TheListIsTheChecksInTheOrderTheyRun) {
  const Options options =
      Given({"--host-copy", (root_ / "host" / "copy").string(), "--library-sha256",
             Sha256(kLibrary), "--tool-sha256", Sha256(system::ProgramPath()), "--other-package",
             "Torvane 1.0.0 (32-bit)", "--other-package-folder", (root_ / "other").string()});
  ASSERT_EQ(Check(options), tools::kSuccess);
  const std::string elsewhere = system::kLibraryOrdinals ? "elsewhere" : "on Windows";
  std::vector<std::string> listed, ran;
  for (const ListedCheck &check : kCheckList)
    if (!check.when || check.when != elsewhere)
      listed.push_back(check.name);
  const boost::json::value made = Record();
  for (const boost::json::value &check : made.at("checks").as_array())
    ran.push_back(Text(check.at("name")));
  EXPECT_EQ(ran, listed);
}

// The check's verdict, printed or not, and its lines: one a check in the
// order of its outcomes, a caller's check last, then the verdict. Each run
// loads the library once, then once a cycle of a hundred, and a load that
// fails in any of them is told by its cycle; a failure after the hundredth
// would be none of the check's.
TEST_F(QualifyTest, TheVerdictAndTheLinesOfACheck) {
  struct Case {
    const char *what;
    bool printed;
    bool callerFails;
    std::string notLoaded;
    int failingLoad;    // of the printed run, 1 the first; 0 for none
    const char *failed; // the check that fails, and its words; null where all hold
    const char *detail;
  };
  const Case cases[] = {
      {"sound, silent", false, false, "", 0, nullptr, nullptr},
      {"sound, printed", true, false, "", 0, nullptr, nullptr},
      {"a caller's check fails, silent", false, true, "", 0, "a caller's check", "it saw this"},
      {"a caller's check fails, printed", true, true, "", 0, "a caller's check", "it saw this"},
      {"not to be loaded", true, false, "refused here", 0, "load the library", "refused here"},
      {"the first load fails", true, false, "", 1, "load the library", "cannot load it: planted"},
      {"the first cycle's load fails", true, false, "", 2, "repeated load and unload",
       "cycle 0: cannot load it: planted"},
      {"the last cycle's load fails", true, false, "", 101, "repeated load and unload",
       "cycle 99: cannot load it: planted"},
      {"a load after the last cycle fails", true, false, "", 102, nullptr, nullptr},
  };
  // What the first, silent run loads.
  constexpr int kLoadsARun = 1 + 100;
  for (const Case &c : cases) {
    int loads = 0;
    const tools::LibraryLoader load = [&](std::string &error) {
      if (c.failingLoad && ++loads == kLoadsARun + c.failingLoad) {
        error = "planted";
        return std::unique_ptr<system::SharedLibrary>();
      }
      return std::make_unique<system::SharedLibrary>(kLibrary, error);
    };
    std::vector<CallerCheck> last;
    if (c.callerFails)
      last.push_back({"a caller's check", [] { return std::string("it saw this"); }});
    std::FILE *out = c.printed ? std::tmpfile() : nullptr;
    // Unbuffered: a buffer made at the first line would count as global
    // memory the library kept.
    if (out)
      std::setvbuf(out, nullptr, _IONBF, 0);
    std::vector<tools::CheckOutcome> outcomes;
    const bool holds = CheckLibrary(kLibrary, load, out, outcomes, last, c.notLoaded);
    EXPECT_EQ(holds, c.failed == nullptr) << c.what;
    std::vector<std::string> failed, expected;
    for (const tools::CheckOutcome &outcome : outcomes) {
      if (!outcome.passed)
        failed.push_back(outcome.name + ": " + outcome.detail);
      expected.push_back(outcome.passed ? "ok    " + outcome.name
                                        : "FAIL  " + outcome.name + ": " + outcome.detail);
    }
    EXPECT_EQ(failed, c.failed ? std::vector<std::string>{std::string(c.failed) + ": " + c.detail}
                               : std::vector<std::string>{})
        << c.what;
    if (!out)
      continue;
    const std::string count = std::to_string(outcomes.size());
    expected.push_back(c.failed ? "FAIL  " + kLibrary + ": 1 of " + count + " checks failed"
                                : "PASS  " + kLibrary + ": all " + count + " checks hold");
    std::rewind(out);
    std::vector<std::string> lines;
    char line[4096];
    while (std::fgets(line, sizeof line, out))
      lines.emplace_back(line, std::string(line).find('\n'));
    std::fclose(out);
    EXPECT_EQ(lines, expected) << c.what;
  }
}

// The check gives back all it takes: run after run, global memory stays
// where it was, to less than a block a run.
TEST_F(QualifyTest, TheCheckKeepsNoMemory) {
  const tools::LibraryLoader load = [this](std::string &error) {
    return std::make_unique<system::SharedLibrary>(kLibrary, error);
  };
  std::vector<tools::CheckOutcome> outcomes;
  ASSERT_TRUE(CheckLibrary(kLibrary, load, nullptr, outcomes));
  constexpr int kRuns = 8;
  const std::size_t before = system::GlobalBytesInUse();
  for (int run = 0; run < kRuns; ++run)
    CheckLibrary(kLibrary, load, nullptr, outcomes);
  const std::size_t after = system::GlobalBytesInUse();
  EXPECT_LT(after > before ? after - before : 0, kRuns * 16u);
}

// The host's copy against the library checked, or the package's bytes
// where they are named: its placement in the record, and the check's words.
TEST_F(QualifyTest, TheHostsCopyIsInPlaceOnlyWithTheBytesChecked) {
  struct Case {
    const char *what;
    fs::path copy;
    bool packageNamed;
    const char *placement;
    const char *detail; // what the failed check says, or null where it holds
  };
  const Case cases[] = {
      {"the same bytes", root_ / "host" / "copy", false, "in place", nullptr},
      {"the package's bytes", root_ / "host" / "copy", true, "in place", nullptr},
      {"other bytes", root_ / "host" / "another", false, "differs", "holds other bytes (SHA-256 "},
      {"other bytes at install", root_ / "host" / "another", true, "differs",
       "than the file checked (SHA-256 "},
      {"no file", root_ / "host" / "missing", false, "differs", " cannot be read: "},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"--host-copy", c.copy.string()};
    if (c.packageNamed)
      arguments.insert(arguments.end(), {"--library-sha256", Sha256(kLibrary)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(Check(Given(arguments)), c.detail ? tools::kCheckFails : tools::kSuccess) << c.what;
    const std::string console = testing::internal::GetCapturedStdout();
    const boost::json::value made = Record();
    const boost::json::value &copy = made.at("host_copy");
    EXPECT_EQ(Text(copy.at("path")), system::FullPath(c.copy.string())) << c.what;
    EXPECT_EQ(Text(copy.at("placement")), c.placement) << c.what;
    // The console's last line says where the copy stands.
    const std::string told =
        "\nhost's copy  " + system::FullPath(c.copy.string()) + ": " + c.placement + "\n";
    EXPECT_TRUE(console.size() >= told.size() &&
                console.compare(console.size() - told.size(), told.size(), told) == 0)
        << c.what << ": " << console;
    const std::optional<boost::json::value> detail = Detail(made, CheckName(kHostCopy));
    ASSERT_TRUE(detail) << c.what;
    if (c.detail)
      EXPECT_NE(Text(*detail).find(c.detail), std::string::npos) << c.what << ": " << *detail;
    else
      EXPECT_TRUE(detail->is_null()) << c.what << ": " << *detail;
  }
}

// The package's own files against the digests its custom action names:
// the library checked is the reference copy, and the tool is the package's.
TEST_F(QualifyTest, ThePackagesFilesMustHoldItsBytes) {
  const std::string library = Sha256(kLibrary), tool = Sha256(system::ProgramPath());
  const std::string other(64, '0');
  struct Case {
    const char *what;
    std::string librarySha256, toolSha256;
    const char *placement; // the reference copy's
    std::string detail;    // what the failed check says, or empty where it holds
  };
  const Case cases[] = {
      {"both the package's", library, tool, "in place", ""},
      {"another library", other, tool, "differs",
       kLibrary + " holds other bytes (SHA-256 " + library + ") than the package's (" + other +
           ")"},
      {"another tool", library, other, "in place",
       system::ProgramPath() + " holds other bytes (SHA-256 " + tool + ") than the package's (" +
           other + ")"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Check(Given({"--library-sha256", c.librarySha256, "--tool-sha256", c.toolSha256})),
              c.detail.empty() ? tools::kSuccess : tools::kCheckFails)
        << c.what;
    const boost::json::value made = Record();
    EXPECT_EQ(Text(made.at("library").at("path")), kLibrary) << c.what;
    const boost::json::value &reference = made.at("reference_copy");
    EXPECT_EQ(Text(reference.at("path")), kLibrary) << c.what;
    EXPECT_EQ(Text(reference.at("sha256")), library) << c.what;
    EXPECT_EQ(Text(reference.at("placement")), c.placement) << c.what;
    const std::optional<boost::json::value> detail = Detail(made, CheckName(kPackageFiles));
    ASSERT_TRUE(detail) << c.what;
    EXPECT_EQ(Text(*detail), c.detail) << c.what;
  }
}

// A folder of many records: the pair goes under a name of the tool's own;
// where any place stands in the way, nothing is written and no name stays
// reserved.
TEST_F(QualifyTest, ARecordFolderGetsAPairOrNothing) {
  const fs::path folder = root_ / "records" / "line 3";
  std::ofstream(root_ / "a file") << "in the way";
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    int status;
    std::size_t files; // in folder after the check
  };
  const Case cases[] = {
      {"a folder made", {"--report-in", folder.string()}, tools::kSuccess, 2},
      {"the folder twice",
       {"--report-in", folder.string(), "--report-in", (folder / ".").string()},
       tools::kUnwritableOutput,
       0},
      {"another place that cannot be written",
       {"--report-in", folder.string(), "--report", (root_ / "a file" / "record").string()},
       tools::kUnwritableOutput,
       0},
      {"a folder below a file",
       {"--report-in", (root_ / "a file" / "records").string()},
       tools::kUnwritableOutput,
       0},
  };
  for (const Case &c : cases) {
    fs::remove_all(folder);
    std::vector<std::string> arguments = {"--library", kLibrary, "--check"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string error;
    const std::optional<Options> options = ParseOptions(arguments, error);
    ASSERT_TRUE(options) << c.what << ": " << error;
    EXPECT_EQ(Check(*options), c.status) << c.what;
    std::vector<std::string> names;
    if (fs::is_directory(folder))
      for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), c.files) << c.what;
    for (const std::string &name : names)
      EXPECT_NE(name.find("-Torvane-"), std::string::npos) << c.what << ": " << name;
  }
}

} // namespace
} // namespace torvane::qualify
