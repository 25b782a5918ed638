// The self-check's workflow over the built library, as the tool runs it:
// the command line's options in; the exit status, the record's checks and
// copies and the record folder's files out.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    EXPECT_EQ(Check(Given(arguments)), c.detail ? tools::kCheckFails : tools::kSuccess) << c.what;
    const boost::json::value made = Record();
    const boost::json::value &copy = made.at("host_copy");
    EXPECT_EQ(Text(copy.at("path")), system::FullPath(c.copy.string())) << c.what;
    EXPECT_EQ(Text(copy.at("placement")), c.placement) << c.what;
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
