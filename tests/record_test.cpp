// The record's parts that hold no platform: the table of WinVerifyTrust's
// answers, the system's name, the time stamp's DER, the bill's search, the
// qualification, the JSON's escapes, and several places written as one act.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/record/bill.h"
#include "tools/record/json_reader.h"
#include "tools/record/json_text.h"
#include "tools/record/machine.h"
#include "tools/record/places.h"
#include "tools/record/record.h"
#include "tools/record/signature.h"
#include "tools/utf.h"

namespace {

namespace fs = std::filesystem;
using namespace torvane::record;

struct Answer {
  std::uint32_t code;
  bool table;
  const char *status;
  const char *revocation; // null: none
};

// One row a code: what each of WinVerifyTrust's answers makes of a file
// with a certificate table (a signature, sound or not) or without.
const Answer kAnswers[] = {
    {0x00000000, true, "valid", "good"},
    {0x800B0100, false, "unsigned", nullptr},     // TRUST_E_NOSIGNATURE
    {0x800B0003, false, "unsigned", nullptr},     // TRUST_E_SUBJECT_FORM_UNKNOWN
    {0x800B0100, true, "invalid", "unchecked"},   // a table the system finds no signature in
    {0x800B0003, true, "invalid", "unchecked"},   // a table on a file no longer well formed
    {0x80096010, true, "invalid", "unchecked"},   // TRUST_E_BAD_DIGEST
    {0x80096004, true, "invalid", "unchecked"},   // TRUST_E_CERT_SIGNATURE
    {0x80096002, true, "invalid", "unchecked"},   // TRUST_E_NO_SIGNER_CERT
    {0x80096003, true, "invalid", "unchecked"},   // TRUST_E_COUNTER_SIGNER
    {0x80096005, true, "invalid", "unchecked"},   // TRUST_E_TIME_STAMP
    {0x80091007, true, "invalid", "unchecked"},   // CRYPT_E_HASH_VALUE
    {0x8009100E, true, "invalid", "unchecked"},   // CRYPT_E_SIGNER_NOT_FOUND
    {0x8009200A, true, "invalid", "unchecked"},   // CRYPT_E_UNEXPECTED_MSG_TYPE
    {0x8009200D, true, "invalid", "unchecked"},   // CRYPT_E_BAD_MSG
    {0x8009200E, true, "invalid", "unchecked"},   // CRYPT_E_NO_SIGNER
    {0x80092002, true, "invalid", "unchecked"},   // CRYPT_E_BAD_ENCODE
    {0x800B0108, true, "invalid", "unchecked"},   // CERT_E_MALFORMED
    {0x80093100, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_ERROR
    {0x80093102, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_EOD
    {0x80093103, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_CORRUPT
    {0x80093104, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_LARGE
    {0x80093105, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_CONSTRAINT
    {0x80093107, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_OVERFLOW
    {0x80093108, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_BADPDU
    {0x8009310A, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_BADREAL
    {0x8009310B, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_BADTAG
    {0x8009310C, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_CHOICE
    {0x8009310D, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_RULE
    {0x8009310E, true, "invalid", "unchecked"},   // CRYPT_E_ASN1_UTF8
    {0x800B0109, true, "untrusted", "unchecked"}, // CERT_E_UNTRUSTEDROOT
    {0x800B010D, true, "untrusted", "unchecked"}, // CERT_E_UNTRUSTEDTESTROOT
    {0x800B0112, true, "untrusted", "unchecked"}, // CERT_E_UNTRUSTEDCA
    {0x800B010A, true, "untrusted", "unchecked"}, // CERT_E_CHAINING
    {0x800B0107, true, "untrusted", "unchecked"}, // CERT_E_ISSUERCHAINING
    {0x800B0111, true, "untrusted", "unchecked"}, // TRUST_E_EXPLICIT_DISTRUST
    {0x800B0101, true, "untrusted", "unchecked"}, // CERT_E_EXPIRED, without a time stamp
    {0x800B0102, true, "untrusted", "unchecked"}, // CERT_E_VALIDITYPERIODNESTING
    {0x800B0110, true, "untrusted", "unchecked"}, // CERT_E_WRONG_USAGE
    {0x800B0106, true, "untrusted", "unchecked"}, // CERT_E_PURPOSE
    {0x800B0103, true, "untrusted", "unchecked"}, // CERT_E_ROLE
    {0x800B0104, true, "untrusted", "unchecked"}, // CERT_E_PATHLENCONST
    {0x800B0105, true, "untrusted", "unchecked"}, // CERT_E_CRITICAL
    {0x800B0113, true, "untrusted", "unchecked"}, // CERT_E_INVALID_POLICY
    {0x800B0114, true, "untrusted", "unchecked"}, // CERT_E_INVALID_NAME
    {0x80096019, true, "untrusted", "unchecked"}, // TRUST_E_BASIC_CONSTRAINTS
    {0x8009601E, true, "untrusted", "unchecked"}, // TRUST_E_FINANCIAL_CRITERIA
    {0x800B0004, true, "untrusted", "unchecked"}, // TRUST_E_SUBJECT_NOT_TRUSTED
    {0x800B010C, true, "untrusted", "revoked"},   // CERT_E_REVOKED
    {0x80092010, true, "untrusted", "revoked"},   // CRYPT_E_REVOKED
    // Anything else: an error, with the code.
    {0x80070002, false, "error", nullptr},    // the file not found
    {0x80070005, true, "error", "unchecked"}, // access denied
    {0x800B0001, true, "error", "unchecked"}, // TRUST_E_PROVIDER_UNKNOWN
    {0x800B0002, true, "error", "unchecked"}, // TRUST_E_ACTION_UNKNOWN
    {0x80096001, true, "error", "unchecked"}, // TRUST_E_SYSTEM_ERROR
    {0x80092003, true, "error", "unchecked"}, // CRYPT_E_FILE_ERROR
    {0x80093106, true, "error", "unchecked"}, // CRYPT_E_ASN1_MEMORY
    {0x80093101, true, "error", "unchecked"}, // CRYPT_E_ASN1_INTERNAL
    {0x800B010B, true, "error", "unchecked"}, // TRUST_E_FAIL
    {0x12345678, false, "error", nullptr},
};

std::string Shown(const char *text) { return text ? text : "(none)"; }

TEST(SignatureTable, EachAnswerAsked) {
  for (const Answer &answer : kAnswers) {
    const SignatureJudgement judged = JudgeSignature(answer.code, std::nullopt, answer.table);
    SCOPED_TRACE(testing::Message()
                 << std::hex << "0x" << answer.code << " table " << answer.table);
    EXPECT_STREQ(judged.status, answer.status);
    EXPECT_EQ(Shown(judged.revocation), Shown(answer.revocation));
    EXPECT_EQ(judged.code, answer.code);
    EXPECT_FALSE(RevocationUnknown(answer.code));
  }
}

// Where revocation could not be learnt (an offline PC, nothing cached),
// the signature is judged again without it, and that judgement stands:
// a sound signature stays valid, with revocation unchecked.
TEST(SignatureTable, RevocationNotLearnt) {
  for (const std::uint32_t first : {0x800B010Eu, 0x80092012u, 0x80092013u}) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << first);
    EXPECT_TRUE(RevocationUnknown(first));
    const struct {
      std::uint32_t second;
      const char *status;
      const char *revocation;
    } agains[] = {
        {0x00000000, "valid", "unchecked"},     {0x80096010, "invalid", "unchecked"},
        {0x800B0109, "untrusted", "unchecked"}, {0x800B010C, "untrusted", "revoked"},
        {first, "error", "unchecked"},
    };
    for (const auto &again : agains) {
      const SignatureJudgement judged = JudgeSignature(first, again.second, true);
      EXPECT_STREQ(judged.status, again.status) << std::hex << again.second;
      EXPECT_EQ(Shown(judged.revocation), Shown(again.revocation)) << std::hex << again.second;
      EXPECT_EQ(judged.code, again.second);
    }
    EXPECT_STREQ(JudgeSignature(first, std::nullopt, true).status, "error");
  }
}

// A certificate table that lies outside the file (a signed file cut
// short) is damaged, whatever else the system answers of it.
TEST(SignatureTable, ATableOutsideTheFile) {
  for (const std::uint32_t code : {0x0000007Au, 0x80070002u, 0x800B0100u, 0x80096010u}) {
    const SignatureJudgement judged = JudgeSignature(code, std::nullopt, true, false);
    EXPECT_STREQ(judged.status, "invalid") << std::hex << code;
    EXPECT_EQ(judged.code, code);
  }
  EXPECT_STREQ(JudgeSignature(0x800B0109, std::nullopt, true, false).status, "untrusted");
}

TEST(WindowsName, FromProductNameAndBuild) {
  const struct {
    const char *product;
    unsigned major, minor, build;
    const char *name;
  } cases[] = {
      {"Windows 10 Pro", 10, 0, 22631, "Windows 11 Pro"},
      {"Windows 10 Enterprise LTSC 2024", 10, 0, 26100, "Windows 11 Enterprise LTSC 2024"},
      {"Windows 10 Pro", 10, 0, 22000, "Windows 11 Pro"},
      {"Windows 10 Pro", 10, 0, 21999, "Windows 10 Pro"},
      {"Windows 10 Pro", 10, 0, 19045, "Windows 10 Pro"},
      {"Windows 10", 10, 0, 22621, "Windows 11"},
      {"Windows 11 Pro", 10, 0, 22631, "Windows 11 Pro"},
      {"Windows Server 2022 Standard", 10, 0, 20348, "Windows Server 2022 Standard"},
      {"Windows Server 2025 Datacenter", 10, 0, 26100, "Windows Server 2025 Datacenter"},
      {"Windows 7 Professional", 6, 1, 7601, "Windows 7 Professional"},
      {"Microsoft Windows XP", 5, 1, 2600, "Microsoft Windows XP"},
      {"Windows 100", 10, 0, 22631, "Windows 100"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WindowsName(c.product, c.major, c.minor, c.build), c.name)
        << c.product << " " << c.build;
}

// DER: a SEQUENCE of version, policy, imprint, serial and genTime.
std::vector<unsigned char> TstInfo(const std::string &time, bool longForm, bool wrapped) {
  const std::vector<unsigned char> fields[] = {
      {0x02, 0x01, 0x01},
      {0x06, 0x03, 0x2A, 0x03, 0x04},
      {0x30, 0x02, 0x05, 0x00},
      {0x02, 0x02, 0x12, 0x34},
  };
  std::vector<unsigned char> body;
  for (const auto &field : fields)
    body.insert(body.end(), field.begin(), field.end());
  body.push_back(0x18);
  body.push_back(static_cast<unsigned char>(time.size()));
  body.insert(body.end(), time.begin(), time.end());
  std::vector<unsigned char> info = {0x30};
  if (longForm)
    info.push_back(0x81);
  info.push_back(static_cast<unsigned char>(body.size()));
  info.insert(info.end(), body.begin(), body.end());
  if (!wrapped)
    return info;
  std::vector<unsigned char> octets = {0x04, static_cast<unsigned char>(info.size())};
  octets.insert(octets.end(), info.begin(), info.end());
  return octets;
}

TEST(TimeStamp, GenerationTime) {
  for (const bool longForm : {false, true})
    for (const bool wrapped : {false, true}) {
      const auto info = TstInfo("20261219101500Z", longForm, wrapped);
      EXPECT_EQ(TimeStampTime(info.data(), info.size()).value_or("none"), "2026-12-19T10:15:00Z");
      const auto fraction = TstInfo("20261219101500.25Z", longForm, wrapped);
      EXPECT_EQ(TimeStampTime(fraction.data(), fraction.size()).value_or("none"),
                "2026-12-19T10:15:00Z");
      for (std::size_t size = 0; size < info.size(); ++size)
        EXPECT_FALSE(TimeStampTime(info.data(), size)) << "cut to " << size;
    }
  for (const char *wrong : {"2026121910150Z", "20261219101500+", "2026-2-19T1015Z"}) {
    const auto info = TstInfo(wrong, false, false);
    EXPECT_FALSE(TimeStampTime(info.data(), info.size())) << wrong;
  }
}

TEST(Bill, FoundByDigestWhateverTheName) {
  Bill bill;
  bill.files = {{"bin/Torvane.dll", "aa", "bb"}, {"lib/libTorvane.so.1.0.0", "cc", ""}};
  ASSERT_NE(FindByDigest(bill, "bb", true), nullptr);
  EXPECT_EQ(FindByDigest(bill, "bb", true)->name, "bin/Torvane.dll");
  EXPECT_EQ(FindByDigest(bill, "cc", false)->name, "lib/libTorvane.so.1.0.0");
  EXPECT_EQ(FindByDigest(bill, "aa", true), nullptr); // a file's SHA-256 is not its Authenticode
  EXPECT_EQ(FindByDigest(bill, "bb", false), nullptr);
  EXPECT_EQ(FindByDigest(bill, "", true), nullptr); // no digest is listed by an empty one
  EXPECT_EQ(FindByDigest(bill, "dd", false), nullptr);
}

// Against an unsigned build's bill the released code under a valid
// signature is the release's; against a signed release's own, its exact
// bytes only.
TEST(Bill, ReleasedOnlyAsSignedWhereTheBillIsSigned) {
  const std::optional<std::string> unsignedBuild, signedRelease = std::string("55");
  const struct {
    const char *match, *status;
    bool unsignedBill, signedBill;
  } cases[] = {
      {"file", "valid", true, true},     {"file", "not-applicable", true, true},
      {"code", "valid", true, false},    {"code", "unsigned", false, false},
      {"code", "invalid", false, false}, {"none", "valid", false, false},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(Released(test.match, test.status, unsignedBuild), test.unsignedBill)
        << test.match << " " << test.status;
    EXPECT_EQ(Released(test.match, test.status, signedRelease), test.signedBill)
        << test.match << " " << test.status;
  }
}

// A record is only as sound as the tool that made it: the released DLL
// checked by a tool that is not the release's (re-signed, unsigned, other
// bytes, not hashed) is not qualified, and the words name the tool and its
// signer; the library's own fault is said first.
TEST(Qualification, TheToolIsHeldToTheLibrarysRule) {
  const std::optional<std::string> unsignedBuild, signedRelease = std::string("55");
  const std::string tool = "the tool that checked it, C:\\Torvane\\torvane-host.exe, is not the "
                           "release's: ";
  const struct {
    std::optional<std::string> billSigner;
    const char *libraryMatch, *libraryStatus;
    std::optional<std::string> toolMatch;
    const char *toolStatus;
    std::optional<std::string> toolSigner;
    bool qualified;
    std::string words;
  } cases[] = {
      {signedRelease, "file", "valid", "file", "valid", "55", true,
       "QUALIFIED: the released file (bin/Torvane.dll of 1.0.0)"},
      {signedRelease, "file", "valid", "code", "valid", "66", false,
       "NOT QUALIFIED: " + tool +
           "the released code, signed differently (not the same file as released): by the "
           "certificate 66 (Other), not the release's signer 55"},
      {signedRelease, "file", "valid", "code", "unsigned", std::nullopt, false,
       "NOT QUALIFIED: " + tool +
           "the released code, unsigned (the released file is signed by the certificate 55)"},
      {signedRelease, "file", "valid", "none", "valid", "55", false,
       "NOT QUALIFIED: " + tool + "not a file of the release"},
      {signedRelease, "file", "valid", std::nullopt, "error", std::nullopt, false,
       "NOT QUALIFIED: " + tool + "not compared: the file could not be read: gone"},
      {unsignedBuild, "code", "valid", "code", "valid", "66", true,
       "QUALIFIED: the released code, signed differently (not the same file as released), under a "
       "valid signature (bin/Torvane.dll of 1.0.0)"},
      {unsignedBuild, "file", "valid", "code", "invalid", "66", false,
       "NOT QUALIFIED: " + tool +
           "the released code, signed differently (not the same file as released), and not "
           "validly signed"},
      {signedRelease, "code", "unsigned", "code", "valid", "66", false,
       "NOT QUALIFIED: the released code, unsigned (the released file is signed by the "
       "certificate 55) (bin/Torvane.dll of 1.0.0)"},
  };
  for (const auto &test : cases) {
    Record record;
    record.library.sbom = "sbom.cdx.json";
    record.library.releaseVersion = "1.0.0";
    record.library.releaseSigner = test.billSigner;
    record.library.match = test.libraryMatch;
    record.library.releaseName = "bin/Torvane.dll";
    record.library.signature.status = test.libraryStatus;
    record.tool.path = "C:\\Torvane\\torvane-host.exe";
    record.tool.match = test.toolMatch;
    record.tool.signatureStatus = test.toolStatus;
    record.tool.signerSha256 = test.toolSigner;
    record.tool.signer =
        test.toolSigner == "66" ? std::optional<std::string>("Other") : std::nullopt;
    if (test.toolMatch)
      record.tool.listed = Released(*test.toolMatch, test.toolStatus, test.billSigner);
    else
      record.reasons["tool.match"] = "not compared: the file could not be read: gone";
    EXPECT_EQ(Qualified(record), test.qualified) << test.words;
    EXPECT_EQ(QualificationWords(record), test.words);
  }
}

// The bill as a release writes it, and bills no reader may be broken by:
// nested past the depth limit, past the size limit, a FIFO.
TEST(Bill, ReadWithinBounds) {
  // A folder of this run's own: the suite runs in several builds at once.
  const fs::path folder =
      fs::temp_directory_path() / ("torvane-bill-" + std::to_string(std::random_device()()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto put = [&folder](const char *name, const std::string &bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  };
  Bill bill;
  std::string error;
  ASSERT_TRUE(
      ReadBill(put("sbom.cdx.json",
                   R"({"bomFormat": "CycloneDX", "metadata": {"component": {"version": )"
                   R"("1.0.0", "properties": [{"name": "torvane:commit", "value": "abc"}]},)"
                   R"( "properties": [{"name": "torvane:platform", "value": "win32"}]},)"
                   R"( "components": [{"type": "file", "name": "bin/Torvane.dll", "hashes":)"
                   R"( [{"alg": "SHA-256", "content": "aa"}], "properties": [{"name": )"
                   R"("torvane:authenticode-sha256", "value": "bb"}]}]})"),
               bill, error))
      << error;
  EXPECT_EQ(bill.version, std::optional<std::string>("1.0.0"));
  EXPECT_EQ(bill.commit, std::optional<std::string>("abc"));
  EXPECT_EQ(bill.platform, std::optional<std::string>("win32"));
  ASSERT_TRUE(bill.sha256.has_value());
  ASSERT_EQ(bill.files.size(), 1u);
  EXPECT_EQ(bill.files[0].authenticodeSha256, "bb");
  EXPECT_EQ(bill.signerSha256, std::nullopt); // an unsigned build's
  EXPECT_EQ(BillOfRelease(folder.string()), std::optional<std::string>(bill.path));
  // A signed release's own: its files' signer.
  const auto signedFile = [](const char *name, const char *signer) {
    return std::string(R"({"type": "file", "name": ")") + name +
           R"(", "hashes": [{"alg": "SHA-256", "content": "aa"}], "properties": [{"name": )"
           R"("torvane:signer-sha256", "value": ")" +
           signer + R"("}, {"name": "torvane:unsigned-sha256", "value": "cc"}]})";
  };
  ASSERT_TRUE(ReadBill(put("signed.json", R"({"bomFormat": "CycloneDX", "components": [)" +
                                              signedFile("bin/Torvane.dll", "55") + ", " +
                                              signedFile("bin/torvane-host.exe", "55") + "]}"),
                       bill, error))
      << error;
  EXPECT_EQ(bill.signerSha256, std::optional<std::string>("55"));
  const struct {
    const char *name;
    std::string bytes;
    const char *why;
  } hostile[] = {
      {"nested.json", std::string(100000, '['), "not JSON"},
      {"large.json", std::string(kJsonFileLimit + 1, ' '), "larger than"},
      {"other.json", "{\"bomFormat\": 7}", "not a CycloneDX bill"},
      {"two-signers.json",
       R"({"bomFormat": "CycloneDX", "components": [)" + signedFile("bin/Torvane.dll", "55") +
           ", " + signedFile("bin/torvane-host.exe", "66") + "]}",
       "two signers of its files, 55 and 66"},
  };
  for (const auto &bad : hostile) {
    EXPECT_FALSE(ReadBill(put(bad.name, bad.bytes), bill, error)) << bad.name;
    EXPECT_NE(error.find(bad.why), std::string::npos) << error;
  }
  fs::remove_all(folder);
}

// A release given as a folder: the bill where the archive or the package
// puts it, or else the one bill below it, as in a folder an archive was
// unpacked into; none where there are two or none.
TEST(Bill, OfAReleaseFolder) {
  const fs::path root =
      fs::temp_directory_path() / ("torvane-release-" + std::to_string(std::random_device()()));
  const struct {
    const char *what;
    std::vector<const char *> bills; // below root
    const char *found;               // null for none
  } cases[] = {
      {"an archive's tree", {"share/doc/Torvane/sbom.cdx.json"}, "share/doc/Torvane/sbom.cdx.json"},
      {"a package's folder",
       {"Torvane documents/sbom.cdx.json"},
       "Torvane documents/sbom.cdx.json"},
      {"an archive unpacked below",
       {"Torvane-1.0.0-win32/share/doc/Torvane/sbom.cdx.json"},
       "Torvane-1.0.0-win32/share/doc/Torvane/sbom.cdx.json"},
      {"two unpacked below",
       {"Torvane-1.0.0-win32/sbom.cdx.json", "Torvane-1.0.0-win64/sbom.cdx.json"},
       nullptr},
      {"no bill", {}, nullptr},
  };
  for (const auto &c : cases) {
    fs::remove_all(root);
    fs::create_directories(root / "empty folder");
    for (const char *bill : c.bills) {
      fs::create_directories((root / bill).parent_path());
      std::ofstream(root / bill) << "{}";
    }
    const std::optional<std::string> found = BillOfRelease(root.string());
    EXPECT_EQ(found.value_or("none"), c.found ? (root / c.found).make_preferred().string() : "none")
        << c.what;
  }
  fs::remove_all(root);
}

// The record's time both ways, past 2038 too (where 32-bit Windows'
// time_t ends), and texts that are no RFC 3339 UTC time.
TEST(UtcTime, BothWays) {
  for (const char *text : {"1970-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "2026-12-19T10:15:00Z",
                           "2099-12-31T12:00:00Z", "2000-02-29T00:00:00Z"}) {
    const std::optional<std::int64_t> seconds = UtcSeconds(text);
    ASSERT_TRUE(seconds.has_value()) << text;
    EXPECT_EQ(UtcText(std::chrono::system_clock::time_point(std::chrono::seconds(*seconds))), text);
  }
  EXPECT_EQ(UtcSeconds("2026-12-19T10:15:00Z"), 1797675300);
  // A fraction of one to nine digits.
  for (const char *text :
       {"2026-12-19T10:15:00.250Z", "2026-12-19T10:15:00.2Z", "2026-12-19T10:15:00.999999999Z"})
    EXPECT_EQ(UtcSeconds(text), 1797675300) << text;
  for (const char *text :
       {"not a time", "2026-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-12-19T24:00:00Z", "2026-12-19T10:15:00", "2026-12-19T10:15:00+01:00",
        " 2026-12-19T10:15:00Z", "2026-12-19T10:15:00.Z", "2026-12-19T10:15:00.1234567890Z",
        "2026-12-19T10:15:00,5Z", "2026-12-19T10:15:00.5xZ"})
    EXPECT_EQ(UtcSeconds(text), std::nullopt) << text;
}

// Texts the record and the summary carry, as keys and as values, in an
// object and in an array: each read back as written, made valid UTF-8, and
// no control character raw in the text (only the layout's line breaks).
// Beside each, a number as a reader expects it (0.147, never 1.47E-1): the
// shortest text that reads back as the same double, a double still where
// it is a whole number, null where JSON has none.
TEST(IndentedJson, TextsRoundTrip) {
  std::string controls;
  for (int c = 1; c < 0x20; ++c)
    controls += static_cast<char>(c);
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char *label;
    std::string text, read;
    double number;
    const char *printed;
  } cases[] = {
      {"every control character", controls + "\x7F", controls + "\x7F", 0.147, "0.147"},
      {"quotes and backslashes", "C:\\\"a\" \\\\?\\", "C:\\\"a\" \\\\?\\", 0.1 + 0.2,
       "0.30000000000000004"},
      {"non-ASCII", "Z\xC3\xBCrich \xE6\xBC\xA2 \xF0\x9F\x94\xA7 \xE2\x80\xA8",
       "Z\xC3\xBCrich \xE6\xBC\xA2 \xF0\x9F\x94\xA7 \xE2\x80\xA8", 1e21, "1e+21"},
      {"bytes that are not UTF-8", "a\xFF\xC3(b\xED\xA0\x80",
       "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", -2.0, "-2.0"},
      {"empty", "", "", 5e-324, "5e-324"},
      {"a number JSON cannot hold", "x", "x", infinity, "null"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.label);
    ASSERT_EQ(torvane::tools::ValidUtf8(test.text), test.read);
    boost::json::object built;
    built[test.text] = test.text;
    built["list"] = boost::json::array{test.text, nullptr, 7, true};
    built["number"] = test.number;
    const std::string written = IndentedJson(built);
    for (const char c : written)
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << written;
    EXPECT_NE(written.find(std::string("\"number\": ") + test.printed + "\n"), std::string::npos)
        << written;
    boost::json::value read;
    std::string error;
    ASSERT_TRUE(ParseJson(written, read, error)) << error << ": " << written;
    EXPECT_EQ(StringMember(read, test.read.c_str()), std::optional<std::string>(test.read));
    EXPECT_EQ(read.at("list"), (boost::json::array{test.read, nullptr, 7, true}));
    if (std::isfinite(test.number)) {
      EXPECT_EQ(read.at("number"), boost::json::value(test.number));
    }
  }
}

// A document printed a member and a row at a time is the text of the whole
// printed at once: empty and filled arrays among other members, rows that
// nest, an empty document.
TEST(IndentedJson, PrintedRowByRow) {
  const boost::json::value row = {
      {"name", "PC-01"}, {"list", {1, 2}}, {"none", boost::json::object()}};
  const boost::json::object documents[] = {
      {},
      {{"rows", boost::json::array()}},
      {{"format", "f/2"}, {"rows", {row}}, {"totals", {{"machines", 1}}}},
      {{"rows", {row, row, row}}, {"empty", boost::json::array()}, {"last", nullptr}},
  };
  for (const boost::json::object &whole : documents) {
    std::string out;
    IndentedObject printed(out);
    for (const auto &member : whole) {
      if (const boost::json::array *rows = member.value().if_array())
        printed.Array(member.key(), *rows,
                      [](const boost::json::value &element) { return element; });
      else
        printed.Member(member.key(), member.value());
    }
    printed.Close();
    EXPECT_EQ(out, IndentedJson(whole));
  }
}

// Places in a folder of the test's own.
class Places : public testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("torvane-places-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(root_);
    fs::create_directories(root_ / "one");
    fs::create_directories(root_ / "two");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Base(const char *folder) const { return (root_ / folder / "record").string(); }
  static void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  // Every file left in the test's folders.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root_))
      files.push_back(fs::relative(entry.path(), root_).generic_string());
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path root_;
};

TEST_F(Places, EveryPlaceGetsThePair) {
  const std::vector<std::string> bases = {Base("one"), Base("two")};
  Put(Base("two") + ".json", "previous json");
  Put(Base("two") + ".html", "previous page");
  std::string error;
  ASSERT_TRUE(CheckRecordPlaces(bases, error)) << error;
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"one", "two", "two/record.html", "two/record.json"}));
  ASSERT_TRUE(WriteRecordPlaces(bases, "json", "page", error)) << error;
  for (const std::string &base : bases) {
    EXPECT_EQ(Read(base + ".json"), "json");
    EXPECT_EQ(Read(base + ".html"), "page");
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"one", "one/record.html", "one/record.json", "two",
                                               "two/record.html", "two/record.json"}));
}

// A place whose page cannot be replaced, after another place was done:
// each keeps the pair it had, and nothing new or half-done is left.
TEST_F(Places, AFailedMoveUndoesEveryPlace) {
  const std::vector<std::string> bases = {Base("one"), Base("two")};
  for (const char *folder : {"one", "two"}) {
    Put(Base(folder) + ".json", std::string("previous json of ") + folder);
    Put(Base(folder) + ".html", std::string("previous page of ") + folder);
  }
  fs::remove(Base("two") + ".html");
  fs::create_directories(Base("two") + ".html/held");
  const std::vector<std::string> before = Files();
  std::string error;
  EXPECT_FALSE(WriteRecordPlaces(bases, "json", "page", error));
  EXPECT_NE(error.find("record.html"), std::string::npos) << error;
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Read(Base("one") + ".json"), "previous json of one");
  EXPECT_EQ(Read(Base("one") + ".html"), "previous page of one");
  EXPECT_EQ(Read(Base("two") + ".json"), "previous json of two");
}

// A place that cannot be written at all: nothing is left in the others.
TEST_F(Places, AFailedWriteLeavesNothing) {
  Put(Base("one") + ".json", "previous json");
  Put(Base("one") + ".html", "previous page");
  const std::vector<std::string> before = Files();
  const std::string missing = (root_ / "none" / "record").string();
  std::string error;
  EXPECT_FALSE(WriteRecordPlaces({Base("one"), missing}, "json", "page", error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Read(Base("one") + ".json"), "previous json");
  EXPECT_FALSE(CheckRecordPlaces({Base("one"), missing}, error));
  EXPECT_EQ(Files(), before);
}

// A record's name in a shared folder: the computer's name as a file name
// may hold it, the release, the platform, the time; never one already
// there, each of the pair reserved, and released again.
TEST_F(Places, ReservedNamesInASharedFolder) {
  const std::string folder = (root_ / "one").string();
  const std::string time = "2026-12-19T10:15:00Z";
  const auto reserve = [&time](const std::string &in, const std::string &computer) {
    std::string base, error;
    EXPECT_TRUE(ReserveRecordBase(in, computer, time, base, error)) << error;
    return base;
  };
  const std::string first = reserve(folder, "PC 42/x:\\y");
  const std::string prefix = (root_ / "one" / "PC_42_x__y-Torvane-").string();
  EXPECT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  EXPECT_EQ(first.substr(first.size() - 17), "-20261219T101500Z") << first;
  EXPECT_EQ(Read(first + ".json"), "");
  EXPECT_EQ(Read(first + ".html"), "");
  for (const char *ending : {"/.", "/", "/./"}) {
    ReleaseRecordBase(first);
    EXPECT_EQ(reserve(folder + ending, "PC 42/x:\\y"), first) << ending;
  }
  EXPECT_EQ(reserve(folder, "PC 42/x:\\y"), first + "-2");
  // A page of that name, whatever its JSON: the next name, and no JSON
  // left behind under the one passed over.
  Put(first + "-3.html", "");
  EXPECT_EQ(reserve(folder, "PC 42/x:\\y"), first + "-4");
  EXPECT_FALSE(fs::exists(first + "-3.json"));
  ReleaseRecordBase(first + "-4");
  EXPECT_FALSE(fs::exists(first + "-4.json") || fs::exists(first + "-4.html"));
  const std::string unknown = reserve(folder, "");
  EXPECT_EQ(unknown.compare(0, (root_ / "one" / "unknown-").string().size(),
                            (root_ / "one" / "unknown-").string()),
            0);
  std::string base, error;
  EXPECT_FALSE(ReserveRecordBase((root_ / "none").string(), "PC", time, base, error));
  EXPECT_NE(error.find("none"), std::string::npos) << error;
}

// What someone put where a temporary file might go, a link to another
// file among it, is never opened: the record is written beside it, and the
// file the link names is left as it was.
TEST_F(Places, WhatStandsWhereATemporaryFileMightGoIsNeverOpened) {
  const std::string victim = (root_ / "victim").string();
  Put(victim, "the victim's");
  bool linked = true;
  for (const char *kind : {".json", ".html"}) {
    std::error_code failed;
    fs::create_symlink(victim, Base("one") + kind + ".part", failed);
    linked = linked && !failed;
    Put(Base("two") + kind + ".part", "someone's");
  }
  std::string error;
  ASSERT_TRUE(CheckRecordPlaces({Base("one"), Base("two")}, error)) << error;
  ASSERT_TRUE(WriteRecordPlaces({Base("one"), Base("two")}, "json", "page", error)) << error;
  for (const char *folder : {"one", "two"}) {
    EXPECT_EQ(Read(Base(folder) + ".json"), "json");
    EXPECT_EQ(Read(Base(folder) + ".html"), "page");
  }
  EXPECT_EQ(Read(victim), "the victim's");
  EXPECT_EQ(Read(Base("two") + ".json.part"), "someone's");
  std::vector<std::string> expected = {"one",
                                       "one/record.html",
                                       "one/record.json",
                                       "two",
                                       "two/record.html",
                                       "two/record.html.part",
                                       "two/record.json",
                                       "two/record.json.part",
                                       "victim"};
  // Files() names a link by the file it leads to.
  if (linked)
    expected.insert(expected.end(), {"victim", "victim"});
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(fs::is_symlink(Base("one") + ".json.part"), linked);
}

TEST_F(Places, AFolderInThePlaceOfAFileIsToldBefore) {
  fs::create_directories(Base("two") + ".html");
  const std::vector<std::string> before = Files();
  std::string error;
  EXPECT_FALSE(CheckRecordPlaces({Base("one"), Base("two")}, error));
  EXPECT_NE(error.find("record.html: a folder stands in its place"), std::string::npos) << error;
  EXPECT_EQ(Files(), before);
}

// The page's heading, its sections in their order, each holding its
// facts' rows, the signer's rows where a signer or an issuer is known, and
// a section for each copy compared.
TEST(RecordPage, EachFactUnderItsSection) {
  struct Case {
    const char *what;
    bool signer, issuer, copies;
  };
  const Case cases[] = {
      {"unsigned, no copies", false, false, false},
      {"a signer and both copies", true, false, true},
      {"an issuer alone", false, true, false},
  };
  const std::vector<std::string> signerRows = {
      "library.signature.signer",         "library.signature.signer_sha256",
      "library.signature.signer_subject", "library.signature.issuer",
      "library.signature.timestamp.time", "library.signature.timestamp.authority"};
  for (const Case &c : cases) {
    Record record;
    record.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    if (c.signer)
      record.library.signature.signer = "Signer";
    if (c.issuer)
      record.library.signature.issuer = "Issuer";
    if (c.copies) {
      record.hostCopy = Record::PlacedCopy{"host", std::nullopt, "in place", {}, {}};
      record.referenceCopy = Record::PlacedCopy{"reference", std::nullopt, "in place", {}, {}};
    }
    const std::string page = RecordPage(record);
    // Each section's title, and the section of each row.
    std::vector<std::string> sections;
    std::map<std::string, std::string> sectionOf;
    const std::string title = "<h2>", row = "<tr data-field=\"";
    for (std::size_t at = 0; (at = page.find('<', at)) != std::string::npos; ++at) {
      if (page.compare(at, title.size(), title) == 0)
        sections.push_back(page.substr(at + 4, page.find('<', at + 4) - at - 4));
      else if (page.compare(at, row.size(), row) == 0)
        sectionOf[page.substr(at + row.size(), page.find('"', at + row.size()) - at - row.size())] =
            sections.empty() ? "" : sections.back();
    }
    std::vector<std::string> expected = {"Record", "Machine", "Library", "Signature", "Release"};
    if (c.copies)
      expected.insert(expected.end(), {"The host's copy", "The reference copy"});
    expected.insert(expected.end(), {"Checks", "Sign-off"});
    EXPECT_EQ(sections, expected) << c.what;
    // The heading names the record, as a printed copy must.
    EXPECT_NE(page.find("<h1>Torvane self-check record " + *record.id + "</h1>"), std::string::npos)
        << c.what;
    std::map<std::string, std::string> wanted = {
        {"id", "Record"},
        {"machine.name", "Machine"},
        {"tool.signature.status", "Machine"},
        {"library.path", "Library"},
        {"library.plc_id", "Library"},
        {"library.signature.status", "Signature"},
        {"library.signature.revocation", "Signature"},
        {"library.release.sbom", "Release"},
        {"tool.listed", "Release"},
    };
    for (const std::string &field : signerRows)
      if (c.signer || c.issuer)
        wanted[field] = "Signature";
    if (c.copies) {
      for (const char *field : {"path", "staged_writers"}) {
        wanted[std::string("host_copy.") + field] = "The host's copy";
        wanted[std::string("reference_copy.") + field] = "The reference copy";
      }
    }
    for (const auto &[field, section] : wanted)
      EXPECT_EQ(sectionOf.count(field) ? sectionOf[field] : "no row", section)
          << c.what << ": " << field;
    if (!c.signer && !c.issuer) {
      for (const std::string &field : signerRows)
        EXPECT_EQ(sectionOf.count(field), 0u) << c.what << ": " << field;
    }
  }
}

} // namespace
