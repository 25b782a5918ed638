// The built shared library as a Linux host sees it: loaded by path, its
// exports resolved by name.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "interface/torvane.h"
#include "tests/support/handover.h"
#include "tests/support/posix_library.h"
#include "tests/support/test_memory.h"

namespace {

using torvane::testing::CodesSentinel;
using torvane::testing::Expected;
using torvane::testing::Library;
using torvane::testing::ReadHandover;
using torvane::testing::TextsSentinel;

// The library allocates through the host process's operator new, so the
// test counts the blocks it keeps.
long LiveBlocks() { return torvane::testing::LiveHeapBlocks(); }

// Looks for the library's path in the kernel's list of this process's mappings, so one segment
// left behind is enough to count as mapped.
bool Mapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string name = std::string(TORVANE_LIBRARY_PATH);
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos)
      return true;
  return false;
}

TEST(SharedLibrary, ExportsTheFourFunctionsByName) {
  Library library;
  ASSERT_TRUE(library.Loaded()) << library.Error();
  EXPECT_NE(library.GetVersion(), nullptr);
  EXPECT_NE(library.GetPlcId(), nullptr);
  EXPECT_NE(library.Match(), nullptr);
  EXPECT_NE(library.Free(), nullptr);
  // The lookup of this name has to fail: a host that resolves symbols by name must not reach it,
  // only the four functions above.
  EXPECT_EQ(library.Get<void *>("g_filter"), nullptr);
}

TEST(SharedLibrary, IdentifiesItselfBeforeAndAfterMatches) {
  Library library;
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(library.GetVersion()(), TORVANE_FILTER_VERSION);
  EXPECT_EQ(library.GetPlcId()(), 21);
  // T5 and ST0012 match with three codes each and X10 matches nothing, so the version and id are
  // read again after both kinds of answer.
  for (const TorvaneChar *operand : {u"T5", u"X10", u"ST0012"}) {
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    const std::uint16_t count = library.Match()(operand, &codes, &texts);
    // An answer of 0 hands nothing over, so there is nothing to release.
    if (count > 0)
      library.Free()(codes, texts, count);
    EXPECT_EQ(library.GetVersion()(), TORVANE_FILTER_VERSION);
    EXPECT_EQ(library.GetPlcId()(), 21);
  }
}

TEST(SharedLibrary, AnswersAsTheHostExpects) {
  Library library;
  ASSERT_TRUE(library.Loaded());
  // Start from recognisable pointers instead of null, so that a write of any kind by the two calls
  // that answer 0, one for X10 and one for a null operand, shows in the comparison below.
  std::uint16_t *codes = CodesSentinel();
  TorvaneChar **texts = TextsSentinel();
  EXPECT_EQ(library.Match()(u"X10", &codes, &texts), 0);
  EXPECT_EQ(library.Match()(nullptr, &codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
  ASSERT_EQ(library.Match()(u"ST0012", &codes, &texts), 3);
  // The text is the operand's digits as written, leading zeros kept: ST0012 gives "0012" beside
  // each of the codes 9, 10 and 90.
  EXPECT_EQ(ReadHandover(codes, texts, 3), Expected({9, 10, 90}, u"0012"));
  EXPECT_EQ(library.Free()(codes, texts, 3), 0);
}

TEST(SharedLibrary, TwoHandOversAliveAtOnceStayIndependent) {
  Library library;
  ASSERT_TRUE(library.Loaded());
  std::uint16_t *first = nullptr, *second = nullptr;
  TorvaneChar **firstTexts = nullptr, **secondTexts = nullptr;
  ASSERT_EQ(library.Match()(u"T5", &first, &firstTexts), 3);
  ASSERT_EQ(library.Match()(u"C12", &second, &secondTexts), 3);
  // The first hand-over is read and released only after the second exists, and the second is read
  // after that release. Storage shared between calls would spoil one of the two readings.
  EXPECT_EQ(ReadHandover(first, firstTexts, 3), Expected({5, 6, 18}, u"5"));
  EXPECT_EQ(library.Free()(first, firstTexts, 3), 0);
  EXPECT_EQ(ReadHandover(second, secondTexts, 3), Expected({7, 8, 19}, u"12"));
  EXPECT_EQ(library.Free()(second, secondTexts, 3), 0);
}

TEST(SharedLibrary, AHostMayReleaseTheBlocksWithFree) {
  Library library;
  ASSERT_TRUE(library.Loaded());
  std::uint16_t *codes = nullptr;
  TorvaneChar **texts = nullptr;
  ASSERT_EQ(library.Match()(u"T5", &codes, &texts), 3);
  std::free(codes);
  // The texts go before the array, which holds the only copies of their addresses here.
  for (int j = 0; j < 3; ++j)
    std::free(texts[j]);
  std::free(texts);
}

TEST(SharedLibrary, EachLoadCreatesOneFilterAndEachUnloadUnmapsIt) {
  ASSERT_FALSE(Mapped());
  // Baseline taken with the library unmapped; the counts in each cycle are differences from it or
  // are compared with it.
  const long before = LiveBlocks();
  for (int cycle = 0; cycle < 200; ++cycle) {
    // Declared inside the loop so that each cycle performs a load of its own.
    Library library;
    ASSERT_TRUE(library.Loaded()) << "cycle " << cycle;
    EXPECT_EQ(LiveBlocks() - before, 1) << "cycle " << cycle << ": the filter object alone";
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    ASSERT_EQ(library.Match()(u"T5", &codes, &texts), 3) << "cycle " << cycle;
    // Released while the library is still loaded, because the function called lives in it.
    library.Free()(codes, texts, 3);
    // Closed explicitly, since the two checks that follow run while the object is still in scope.
    library.Close();
    ASSERT_FALSE(Mapped()) << "cycle " << cycle << ": nothing may keep the library mapped";
    EXPECT_EQ(LiveBlocks(), before) << "cycle " << cycle;
  }
}

} // namespace
