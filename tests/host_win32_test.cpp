// Torvane.dll as a Windows host sees it: loaded by path, its exports
// resolved by name and by ordinal, its blocks checked and released with the
// kernel's global-memory functions.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/torvane.h"
#include "tests/support/handover.h"

namespace {

using torvane::testing::CodesSentinel;
using torvane::testing::Expected;
using torvane::testing::ReadHandover;
using torvane::testing::TextsSentinel;

// A file beside this program, where the build puts the library and the tool.
std::wstring Beside(const wchar_t *file) {
  // With a null module the call gives the path of the running program; the length it returns
  // leaves out the terminator.
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
}

std::wstring LibraryPath() { return Beside(L"Torvane.dll"); }

// Passing -1 makes the conversion include the terminator in its count, hence the length - 1:
// "Torvane" converts to 8 units and yields a string of 7. A failed conversion returns 0, as when
// the text does not fit in 256 units, and gives an empty string.
std::wstring FromUtf8(const char *utf8) {
  wchar_t wide[256];
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
  return length > 0 ? std::wstring(wide, static_cast<std::size_t>(length - 1)) : L"";
}

// Loads the library and resolves its four functions afresh before each test, then drops that load
// afterwards, so no test sees a filter left by another. A failed assertion in SetUp skips the test
// body.
class Dll : public ::testing::Test {
protected:
  void SetUp() override {
    module = LoadLibraryW(LibraryPath().c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    getVersion = Get<DllFilterGetVersionFn>("DllFilterGetVersion");
    getPlcId = Get<DllFilterGetPlcIdFn>("DllFilterGetPlcId");
    match = Get<DllFilterLadderStrMatchFn>("DllFilterLadderStrMatch");
    release = Get<DllFilterFreeFn>("DllFilterFree");
    ASSERT_TRUE(getVersion && getPlcId && match && release);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then there may be no module to free.
    if (module != nullptr)
      FreeLibrary(module);
  }
  // Takes a name or an ordinal packed by MAKEINTRESOURCEA. The step through void (*)() avoids the
  // warning some compilers give for a direct cast between unlike function types; the caller must
  // name the type that fits the export.
  template <typename Function> Function Get(LPCSTR nameOrOrdinal) const {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, nameOrOrdinal)));
  }

  HMODULE module = nullptr;
  DllFilterGetVersionFn getVersion = nullptr;
  DllFilterGetPlcIdFn getPlcId = nullptr;
  DllFilterLadderStrMatchFn match = nullptr;
  DllFilterFreeFn release = nullptr;
};

TEST_F(Dll, OrdinalsFollowTheAlphabeticalOrderOfTheNames) {
  const char *names[] = {"DllFilterFree", "DllFilterGetPlcId", "DllFilterGetVersion",
                         "DllFilterLadderStrMatch"};
  // Ordinals start at 1 and the array at 0, so ordinal 1 is compared with names[0], DllFilterFree,
  // and ordinal 4 with names[3], DllFilterLadderStrMatch.
  for (WORD ordinal = 1; ordinal <= 4; ++ordinal)
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)),
              GetProcAddress(module, names[ordinal - 1]))
        << "ordinal " << ordinal;
  // One past the last ordinal finds nothing, which shows that there is no fifth export following
  // the four.
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(5)), nullptr);
  const auto byOrdinal = Get<DllFilterLadderStrMatchFn>(MAKEINTRESOURCEA(4));
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(byOrdinal(L"T5", &codes, &texts), 3);
  release(codes, texts, 3);
}

TEST_F(Dll, IdentifiesItselfBeforeAndAfterMatches) {
  EXPECT_EQ(getVersion(), TORVANE_FILTER_VERSION);
  EXPECT_EQ(getPlcId(), 21);
  // Marker pointers, which the unmatched X10 must leave as they are; the C0 match then overwrites
  // both.
  std::uint16_t *codes = CodesSentinel();
  wchar_t **texts = TextsSentinel();
  EXPECT_EQ(match(L"X10", &codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
  ASSERT_EQ(match(L"C0", &codes, &texts), 3);
  release(codes, texts, 3);
  EXPECT_EQ(getVersion(), TORVANE_FILTER_VERSION);
  EXPECT_EQ(getPlcId(), 21);
}

TEST_F(Dll, HandsOverFixedGlobalBlocksOfTheDocumentedSizes) {
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(match(L"ST0012", &codes, &texts), 3);
  EXPECT_EQ(ReadHandover(codes, texts, 3), Expected({9, 10, 90}, L"0012"));
  // Sizes in bytes for three codes: 6 for the codes at 2 each, and 12 or 24 for the pointer array
  // in a 32-bit or 64-bit build. Each text block takes 10, for the four digits of "0012" and a
  // terminator at 2 each.
  std::vector<std::pair<void *, SIZE_T>> blocks = {{codes, 3 * 2}, {texts, 3 * sizeof(void *)}};
  for (int j = 0; j < 3; ++j)
    blocks.push_back({texts[j], 5 * 2});
  for (const auto &[block, size] : blocks) {
    EXPECT_EQ(GlobalSize(block), size);
    EXPECT_EQ(GlobalHandle(block), block) << "fixed memory: the handle is the address";
  }
  EXPECT_EQ(release(codes, texts, 3), 0);
}

TEST_F(Dll, AHostMayReleaseTheBlocksWithGlobalFree) {
  std::uint16_t *first = nullptr, *second = nullptr;
  wchar_t **firstTexts = nullptr, **secondTexts = nullptr;
  ASSERT_EQ(match(L"T5", &first, &firstTexts), 3);
  // The same operand twice, so that a hand-over kept and reused between matches would show:
  // releasing the first must leave the second readable.
  ASSERT_EQ(match(L"T5", &second, &secondTexts), 3);
  EXPECT_EQ(release(first, firstTexts, 3), 0);
  EXPECT_EQ(ReadHandover(second, secondTexts, 3), Expected({5, 6, 18}, L"5"));
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(second), nullptr);
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(GlobalFree(secondTexts[j]), nullptr);
  EXPECT_EQ(GlobalFree(secondTexts), nullptr);
}

TEST_F(Dll, ACountOf65536InAThirtyTwoBitArgumentIsTakenAsZero) {
  using WideCountFree = std::uint16_t(__cdecl *)(std::uint16_t *, wchar_t **, std::uint32_t);
  // Seen through this type, the export receives all 32 bits of the count, as from a host that
  // declares the parameter too wide.
  const auto wideRelease = Get<WideCountFree>("DllFilterFree");
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(match(L"T5", &codes, &texts), 3);
  // The text addresses are copied out beforehand, because the array that holds them is itself
  // handed to the release call and must not be read afterwards.
  const std::vector<void *> textBlocks(texts, texts + 3);
  // The low 16 bits of 0x10000 are 0, so no text is released, and the loop below finds each one
  // still allocated. Its size is 4 bytes, for "5" and a terminator.
  EXPECT_EQ(wideRelease(codes, texts, 0x10000), 0);
  for (void *block : textBlocks) {
    EXPECT_EQ(GlobalSize(block), 2 * 2u) << "still the host's";
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

// What deployment and application-control rules read of each shipped
// binary: its versions, names and publisher.
TEST(FileProperties, EachShippedBinaryCarriesItsVersionAndPublisher) {
  const struct {
    std::wstring path;
    const wchar_t *file;
    DWORD type;
  } binaries[] = {{LibraryPath(), L"Torvane.dll", VFT_DLL},
                  {Beside(L"torvane-host.exe"), L"torvane-host.exe", VFT_APP}};
  for (const auto &binary : binaries) {
    SCOPED_TRACE(binary.file);
    DWORD ignored = 0;
    // A size of 0 means that the file has no version information to read.
    const DWORD size = GetFileVersionInfoSizeW(binary.path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(binary.path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The pointers VerQueryValueW gives point into info, so they hold only as long as that buffer
    // does.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, binary.type);
    const std::pair<const wchar_t *, std::wstring> strings[] = {
        {L"OriginalFilename", binary.file},
        {L"FileVersion", L"1.0.0.0"},
        {L"ProductVersion", L"1.0.0.0"},
        {L"ProductName", L"Torvane"},
        {L"CompanyName", FromUtf8(TORVANE_COMPANY_NAME)},
        {L"LegalCopyright", FromUtf8(TORVANE_LEGAL_COPYRIGHT)},
    };
    for (const auto &[key, expected] : strings) {
      wchar_t *value = nullptr;
      // The key completes the path of one string table, so a resource that kept its strings under
      // another language or code page would fail here.
      const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
      ASSERT_TRUE(
          VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void **>(&value), &length))
          << key;
      EXPECT_EQ(std::wstring(value), expected) << key;
    }
    // The description's wording is left free; it only has to be there. The length counts the
    // terminator, so more than 1 means at least one character, and && reads it only once the query
    // has succeeded.
    wchar_t *description = nullptr;
    EXPECT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void **>(&description), &length) &&
                length > 1);
  }
}

TEST(DllLifetime, LoadsAndUnloadsTwoHundredTimes) {
  const std::wstring path = LibraryPath();
  for (int cycle = 0; cycle < 200; ++cycle) {
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "cycle " << cycle;
    // Resolved again in each cycle, since addresses from an earlier load are void once the library
    // is unloaded.
    const auto match = reinterpret_cast<DllFilterLadderStrMatchFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllFilterLadderStrMatch")));
    const auto release = reinterpret_cast<DllFilterFreeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllFilterFree")));
    std::uint16_t *codes = nullptr;
    wchar_t **texts = nullptr;
    ASSERT_EQ(match(L"T5", &codes, &texts), 3) << "cycle " << cycle << ": a filter per load";
    release(codes, texts, 3);
    ASSERT_TRUE(FreeLibrary(module));
    // GetModuleHandleW finds a loaded module without adding a reference, so null after a single
    // FreeLibrary shows that nothing else, the library included, still held one.
    ASSERT_EQ(GetModuleHandleW(L"Torvane.dll"), nullptr) << "cycle " << cycle << ": unloaded";
  }
}

} // namespace
