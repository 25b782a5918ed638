// Reading a hand-over as a host does.
#ifndef TORVANE_TESTS_SUPPORT_HANDOVER_H
#define TORVANE_TESTS_SUPPORT_HANDOVER_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "interface/torvane.h"

namespace torvane::testing {

using Text = std::basic_string<TorvaneChar>;

struct Results {
  std::vector<std::uint16_t> codes;
  std::vector<Text> texts;
  bool operator==(const Results &other) const {
    return codes == other.codes && texts == other.texts;
  }
};

inline Results ReadHandover(const std::uint16_t *codes, TorvaneChar *const *texts,
                            std::uint16_t count) {
  Results results;
  for (std::uint16_t j = 0; j < count; ++j) {
    results.codes.push_back(codes[j]);
    results.texts.emplace_back(texts[j]);
  }
  return results;
}

// Three results with one text, as every recognised operand yields.
inline Results Expected(std::vector<std::uint16_t> codes, const Text &text) {
  return Results{codes, std::vector<Text>(codes.size(), text)};
}

// Shows a text's code units, for failure messages.
inline std::string Show(const Text &text) {
  std::string shown;
  for (const TorvaneChar unit : text) {
    if (unit >= 0x20 && unit < 0x7F)
      shown += static_cast<char>(unit);
    else
      shown += "\\x" + std::to_string(static_cast<unsigned>(unit));
  }
  return shown;
}

inline void PrintTo(const Results &results, std::ostream *out) {
  for (std::size_t j = 0; j < results.codes.size(); ++j)
    *out << ' ' << results.codes[j] << ':' << Show(results.texts[j]);
}

// Values the host's variables hold before a call, to see that 0 leaves them.
inline std::uint16_t *CodesSentinel() { return reinterpret_cast<std::uint16_t *>(0x1234); }
inline TorvaneChar **TextsSentinel() { return reinterpret_cast<TorvaneChar **>(0x5678); }

} // namespace torvane::testing

#endif
