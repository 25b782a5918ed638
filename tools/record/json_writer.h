// JSON written as it goes, two spaces a level; every string as valid UTF-8
// (U+FFFD for a byte that is not), control characters escaped.
#ifndef TORVANE_TOOLS_RECORD_JSON_WRITER_H
#define TORVANE_TOOLS_RECORD_JSON_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::record {

class JsonWriter {
public:
  JsonWriter &Key(const std::string &key);
  void Open(char bracket);
  void Close(char bracket);
  void String(const std::string &value);
  void String(const char *value) { String(std::string(value)); }
  void String(const std::optional<std::string> &value);
  void Number(std::uint64_t value);
  // With three decimals.
  void Number(double value);
  template <typename T> void Number(const std::optional<T> &value) {
    if (value)
      Number(static_cast<std::uint64_t>(*value));
    else
      Null();
  }
  void Bool(bool value);
  void Bool(const std::optional<bool> &value);
  void Null() { Literal("null"); }
  // The text written, ended by a line break, moved out: once, at the end.
  std::string Take() {
    text_ += '\n';
    return std::move(text_);
  }

private:
  void Literal(const std::string &value);
  void Break();
  void Separate();
  void Quote(const std::string &value);

  std::string text_;
  std::vector<bool> first_;
  bool keyed_ = false;
};

} // namespace torvane::record

#endif
