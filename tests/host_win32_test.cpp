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

std::wstring LibraryPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"Torvane.dll";
}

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
    if (module != nullptr)
      FreeLibrary(module);
  }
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
  for (WORD ordinal = 1; ordinal <= 4; ++ordinal)
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)),
              GetProcAddress(module, names[ordinal - 1]))
        << "ordinal " << ordinal;
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(5)), nullptr);
  const auto byOrdinal = Get<DllFilterLadderStrMatchFn>(MAKEINTRESOURCEA(4));
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(byOrdinal(L"T5", &codes, &texts), 3);
  release(codes, texts, 3);
}

TEST_F(Dll, IdentifiesItselfBeforeAndAfterMatches) {
  EXPECT_EQ(getVersion(), 256);
  EXPECT_EQ(getPlcId(), 21);
  std::uint16_t *codes = CodesSentinel();
  wchar_t **texts = TextsSentinel();
  EXPECT_EQ(match(L"X10", &codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
  ASSERT_EQ(match(L"C0", &codes, &texts), 3);
  release(codes, texts, 3);
  EXPECT_EQ(getVersion(), 256);
  EXPECT_EQ(getPlcId(), 21);
}

TEST_F(Dll, HandsOverFixedGlobalBlocksOfTheDocumentedSizes) {
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(match(L"ST0012", &codes, &texts), 3);
  EXPECT_EQ(ReadHandover(codes, texts, 3), Expected({9, 10, 90}, L"0012"));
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
  ASSERT_EQ(match(L"T5", &second, &secondTexts), 3);
  EXPECT_EQ(release(first, firstTexts, 3), 0);
  EXPECT_EQ(ReadHandover(second, secondTexts, 3), Expected({5, 6, 18}, L"5"));
  EXPECT_EQ(GlobalFree(second), nullptr);
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(GlobalFree(secondTexts[j]), nullptr);
  EXPECT_EQ(GlobalFree(secondTexts), nullptr);
}

TEST_F(Dll, ACountOf65536InAThirtyTwoBitArgumentIsTakenAsZero) {
  using WideCountFree = std::uint16_t(__cdecl *)(std::uint16_t *, wchar_t **, std::uint32_t);
  const auto wideRelease = Get<WideCountFree>("DllFilterFree");
  std::uint16_t *codes = nullptr;
  wchar_t **texts = nullptr;
  ASSERT_EQ(match(L"T5", &codes, &texts), 3);
  const std::vector<void *> textBlocks(texts, texts + 3);
  EXPECT_EQ(wideRelease(codes, texts, 0x10000), 0);
  for (void *block : textBlocks) {
    EXPECT_EQ(GlobalSize(block), 2 * 2u) << "still the host's";
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST_F(Dll, CarriesItsVersionInItsFileProperties) {
  const std::wstring path = LibraryPath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  wchar_t *name = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                             reinterpret_cast<void **>(&name), &length));
  EXPECT_STREQ(name, L"Torvane.dll");
}

TEST(DllLifetime, LoadsAndUnloadsTwoHundredTimes) {
  const std::wstring path = LibraryPath();
  for (int cycle = 0; cycle < 200; ++cycle) {
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << "cycle " << cycle;
    const auto match = reinterpret_cast<DllFilterLadderStrMatchFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllFilterLadderStrMatch")));
    const auto release = reinterpret_cast<DllFilterFreeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllFilterFree")));
    std::uint16_t *codes = nullptr;
    wchar_t **texts = nullptr;
    ASSERT_EQ(match(L"T5", &codes, &texts), 3) << "cycle " << cycle << ": a filter per load";
    release(codes, texts, 3);
    ASSERT_TRUE(FreeLibrary(module));
    ASSERT_EQ(GetModuleHandleW(L"Torvane.dll"), nullptr) << "cycle " << cycle << ": unloaded";
  }
}

} // namespace
