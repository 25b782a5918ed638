/*
 * Writes JSON straight into text_ as the calls come. first_ has one flag for each open container,
 * true until something is written in it, and keyed_ says that a key waits for its value. Separate
 * reads both before each item and settles the comma and the line, so each Open needs its Close,
 * and each Key a value.
 */
#include "tools/record/json_writer.h"

#include <cstdio>

#include "tools/utf.h"

namespace torvane::record {

JsonWriter &JsonWriter::Key(const std::string &key) {
  Separate();
  Quote(key);
  text_ += ": ";
  keyed_ = true;
  return *this;
}

void JsonWriter::Open(char bracket) {
  // Comes before the push, as the bracket is an item of the container around it.
  Separate();
  text_ += bracket;
  first_.push_back(true);
}

void JsonWriter::Close(char bracket) {
  const bool empty = first_.back();
  // Popped before Break, so that the closing bracket is indented as the container is, not as its
  // members.
  first_.pop_back();
  if (!empty)
    Break();
  text_ += bracket;
}

void JsonWriter::String(const std::string &value) {
  Separate();
  Quote(value);
}

void JsonWriter::String(const std::optional<std::string> &value) {
  if (value)
    String(*value);
  else
    Null();
}

void JsonWriter::Number(std::uint64_t value) { Literal(std::to_string(value)); }

void JsonWriter::Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  Literal(text);
}

void JsonWriter::Bool(bool value) { Literal(value ? "true" : "false"); }

void JsonWriter::Bool(const std::optional<bool> &value) {
  if (value)
    Bool(*value);
  else
    Null();
}

void JsonWriter::Literal(const std::string &value) {
  Separate();
  text_ += value;
}

void JsonWriter::Break() {
  text_ += '\n';
  text_.append(2 * first_.size(), ' ');
}

// A value after its key goes on the key's line; anything else after a
// comma and on a line of its own.
void JsonWriter::Separate() {
  if (keyed_) {
    keyed_ = false;
    return;
  }
  // The outermost value has nothing before it to be parted from.
  if (first_.empty())
    return;
  if (!first_.back())
    text_ += ',';
  first_.back() = false;
  Break();
}

void JsonWriter::Quote(const std::string &value) {
  text_ += '"';
  for (const char c : tools::ValidUtf8(value)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below.
    const auto unit = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (unit < 0x20 || unit == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
      text_ += escaped;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
}

} // namespace torvane::record
