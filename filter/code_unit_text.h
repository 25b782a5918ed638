// A zero-terminated text seen as code units of another 16-bit-or-wider
// character type: used in place where the types are the same, otherwise
// copied unit by unit, on the stack for anything of operand size.
#ifndef TORVANE_FILTER_CODE_UNIT_TEXT_H
#define TORVANE_FILTER_CODE_UNIT_TEXT_H

#include <string>
#include <type_traits>

#include <boost/container/small_vector.hpp>

namespace torvane {

template <typename To, typename From> class CodeUnitText {
public:
  explicit CodeUnitText(const From *text) {
    const std::size_t length = std::char_traits<From>::length(text);
    if constexpr (std::is_same_v<From, To>) {
      first_ = text;
    } else {
      buffer_.assign(text, text + length);
      first_ = buffer_.data();
    }
    last_ = first_ + length;
  }
  CodeUnitText(const CodeUnitText &) = delete;
  CodeUnitText &operator=(const CodeUnitText &) = delete;

  const To *begin() const { return first_; }
  const To *end() const { return last_; }

private:
  boost::container::small_vector<To, 64> buffer_;
  const To *first_;
  const To *last_;
};

} // namespace torvane

#endif
