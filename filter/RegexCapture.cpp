#include "filter/RegexCapture.h"

#include "filter/regex_engine.h"

#include <algorithm>
#include <type_traits>

#include <boost/container/small_vector.hpp>

namespace torvane {

namespace {

// A text as the engine's code units. Where the library's characters are
// already char16_t the text is used in place; elsewhere (wchar_t on Windows)
// it is copied unit by unit, on the stack for anything of operand size.
template <typename Char> class BasicEngineText {
public:
  explicit BasicEngineText(const Char *text) {
    const std::size_t length = std::char_traits<Char>::length(text);
    if constexpr (std::is_same_v<Char, EngineChar>) {
      first_ = text;
    } else {
      buffer_.assign(text, text + length);
      first_ = buffer_.data();
    }
    last_ = first_ + length;
  }
  BasicEngineText(const BasicEngineText &) = delete;
  BasicEngineText &operator=(const BasicEngineText &) = delete;

  const EngineChar *begin() const { return first_; }
  const EngineChar *end() const { return last_; }

private:
  boost::container::small_vector<EngineChar, 64> buffer_;
  const EngineChar *first_;
  const EngineChar *last_;
};

using EngineText = BasicEngineText<WideChar>;

} // namespace

int RegexCapture(WideText subject, WideText pattern, WideChar *slots, std::uint16_t slotCount,
                 std::uint16_t slotWidth) {
  const EngineText patternText(pattern);
  const Expression expression(patternText.begin(), patternText.end());
  const EngineText subjectText(subject);
  boost::match_results<const EngineChar *> groups;
  if (!boost::regex_match(subjectText.begin(), subjectText.end(), groups, expression))
    return 0;

  const std::size_t last = std::min<std::size_t>(groups.size() - 1, slotCount);
  for (std::size_t i = 1; i <= last; ++i) {
    const auto &group = groups[i];
    const std::size_t length = group.matched ? static_cast<std::size_t>(group.length()) : 0;
    const std::size_t copied = std::min<std::size_t>(length, slotWidth);
    WideChar *slot = slots + slotWidth * (i - 1);
    std::transform(group.first, group.first + copied, slot,
                   [](EngineChar unit) { return static_cast<WideChar>(unit); });
    std::fill(slot + copied, slot + slotWidth, WideChar{0});
  }
  return 1;
}

} // namespace torvane
