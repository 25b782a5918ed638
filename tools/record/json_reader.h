// JSON from elsewhere (a record on a share, a bill beside the tool), read
// with bounds: a file of at most kJsonFileLimit bytes, nested at most
// kJsonDepthLimit deep, so that no file can exhaust the stack or the
// memory of the program reading it.
#ifndef TORVANE_TOOLS_RECORD_JSON_READER_H
#define TORVANE_TOOLS_RECORD_JSON_READER_H

#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace torvane::record {

constexpr std::size_t kJsonFileLimit = 1 << 20;
constexpr std::size_t kJsonDepthLimit = 32;

// False, with error saying why in one line, for text that is not JSON or
// is beyond the bounds.
bool ParseJson(const std::string &text, boost::json::value &value, std::string &error);

// A member of an object, where value is one and has it; null otherwise.
const boost::json::value *Member(const boost::json::value &value, const char *key);
// A string member's text; nothing where it is missing or not a string.
std::optional<std::string> StringMember(const boost::json::value &value, const char *key);

} // namespace torvane::record

#endif
