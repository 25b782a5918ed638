// Differential fuzzing of the C boundary: any string of 16-bit code units
// goes through DllFilterLadderStrMatch, and the answer is compared with a
// recogniser written from the operand rules, without a regex.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/code_units.h"
#include "interface/lifetime.h"
#include "interface/torvane.h"

namespace {

// Turns each input into a string, puts it through the exported match and through Recognise, and
// aborts in Mismatch when the two disagree. The filter object has to be created first, in the
// initialiser, because without it the export answers 0 to every string. A hand-over that passes
// the comparison is released again, so that blocks do not pile up over the runs.
struct Answer {
  std::uint16_t codes[3];
  std::u16string number;
};

// "T", "C" or "ST", then 1 to 11 ASCII digits, then nothing.
std::optional<Answer> Recognise(const std::u16string &operand) {
  struct Prefix {
    std::u16string text;
    std::uint16_t codes[3];
  };
  // The prefixes start with different letters, so once one fits, a bad remainder settles the
  // answer and the others need no try.
  static const Prefix prefixes[] = {{u"T", {5, 6, 18}}, {u"C", {7, 8, 19}}, {u"ST", {9, 10, 90}}};
  for (const Prefix &prefix : prefixes) {
    // compare clips to the operand's end, so one shorter than the prefix, such as "S" against
    // "ST", counts as different.
    if (operand.compare(0, prefix.text.size(), prefix.text) != 0)
      continue;
    const std::u16string number = operand.substr(prefix.text.size());
    if (number.empty() || number.size() > 11)
      return std::nullopt;
    for (const char16_t unit : number)
      if (unit < u'0' || unit > u'9')
        return std::nullopt;
    return Answer{{prefix.codes[0], prefix.codes[1], prefix.codes[2]}, number};
  }
  return std::nullopt;
}

[[noreturn]] void Mismatch(const char *what, const std::u16string &operand) {
  std::fprintf(stderr, "mismatch: %s; operand of %zu units:", what, operand.size());
  for (const char16_t unit : operand)
    std::fprintf(stderr, " %04X", static_cast<unsigned>(unit));
  std::fputc('\n', stderr);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  torvane::ProcessAttach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::u16string operand = CodeUnits(data, size);

  // Two recognisable non-null values that are never dereferenced: finding them unchanged after a 0
  // shows that the export left the host's variables alone.
  auto *const codesBefore = reinterpret_cast<std::uint16_t *>(0x1234);
  auto *const textsBefore = reinterpret_cast<TorvaneChar **>(0x5678);
  std::uint16_t *codes = codesBefore;
  TorvaneChar **texts = textsBefore;
  const std::uint16_t count = DllFilterLadderStrMatch(operand.c_str(), &codes, &texts);
  const std::optional<Answer> expected = Recognise(operand);

  if (!expected) {
    if (count != 0)
      Mismatch("answered a string that is no operand", operand);
    if (codes != codesBefore || texts != textsBefore)
      Mismatch("wrote the host's variables with 0", operand);
    return 0;
  }
  if (count != 3)
    Mismatch("did not answer 3 for an operand", operand);
  for (int j = 0; j < 3; ++j) {
    if (codes[j] != expected->codes[j])
      Mismatch("wrong code", operand);
    if (texts[j] == nullptr || std::u16string(texts[j]) != expected->number)
      Mismatch("wrong text", operand);
  }
  DllFilterFree(codes, texts, count);
  return 0;
}
