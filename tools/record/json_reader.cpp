/*
 * Parses JSON within the limits on size and depth, and looks members up without throwing: a value
 * of the wrong type gives the same null or nothing as a missing key.
 */
#include "tools/record/json_reader.h"

// Boost.JSON, header-only: its sources are compiled here, once.
#include <boost/json/src.hpp>

#include "tools/record/files.h"

namespace torvane::record {

bool ParseJson(const std::string &text, boost::json::value &value, std::string &error) {
  // Checked before parsing, so that a larger text builds no values; one of exactly the limit
  // passes.
  if (text.size() > kJsonFileLimit) {
    error = LargerThan(kJsonFileLimit);
    return false;
  }
  boost::json::parse_options options;
  options.max_depth = kJsonDepthLimit;
  boost::system::error_code code;
  // With code passed in, bad syntax and too deep nesting are reported there, not thrown, and value
  // is then null.
  value = boost::json::parse(text, code, {}, options);
  if (code) {
    error = "not JSON: " + code.message();
    return false;
  }
  return true;
}

const boost::json::value *Member(const boost::json::value &value, const char *key) {
  const boost::json::object *object = value.if_object();
  return object == nullptr ? nullptr : object->if_contains(key);
}

std::optional<std::string> StringMember(const boost::json::value &value, const char *key) {
  const boost::json::value *member = Member(value, key);
  const boost::json::string *text = member == nullptr ? nullptr : member->if_string();
  return text == nullptr ? std::nullopt : std::optional<std::string>(std::string(*text));
}

} // namespace torvane::record
