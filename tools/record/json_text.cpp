/*
 * Prints JSON values as indented text, and finds, makes and reads members by dotted name. Indented
 * walks a value recursively; IndentedObject uses the same helpers at fixed depths, 1 for members
 * and 2 for array elements, which keeps its text the same as IndentedJson's. It appends to the
 * caller's string as it goes, so members come out in the order of the calls and Close must be
 * last. For reading back, At finds the member and FromJson checks its type.
 */
#include "tools/record/json_text.h"

#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>
#include <string_view>

#include "tools/utf.h"

namespace torvane::record {

namespace json = boost::json;

namespace {

void Quoted(const json::string_view text, std::string &out) {
  // serialize adds the quotes and escapes. The view is onto a temporary string, which lives until
  // serialize has returned.
  out += json::serialize(json::string_view(tools::ValidUtf8(std::string(text))));
}

void Break(std::size_t depth, std::string &out) {
  out += '\n';
  out.append(2 * depth, ' ');
}

// The shortest text that reads back as the same double (0.147, where
// Boost.JSON writes 1.47E-1), a whole number with ".0" so that it reads back
// as a double still; null for infinities and NaN, which JSON cannot hold.
void Number(double number, std::string &out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // The longest shortest form of a double, such as -2.2250738585072014e-308, has 24 characters, so
  // the conversion cannot run out of room. It writes no ending null, hence the use of end.ptr.
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, number);
  out.append(text, end.ptr);
  // 2 is written as "2" and becomes "2.0"; 1e+30 already reads back as a double by its exponent.
  if (std::string_view(text, end.ptr - text).find_first_of(".e") == std::string_view::npos)
    out += ".0";
}

// Containers one member a line, a member's value on its key's line; empty
// ones as {} and []; doubles by Number, other scalars as Boost.JSON writes
// them.
void Indented(const json::value &value, std::size_t depth, std::string &out) {
  if (const json::object *object = value.if_object()) {
    out += '{';
    for (auto member = object->begin(); member != object->end(); ++member) {
      out += member == object->begin() ? "" : ",";
      Break(depth + 1, out);
      Quoted(member->key(), out);
      out += ": ";
      Indented(member->value(), depth + 1, out);
    }
    if (!object->empty())
      Break(depth, out);
    out += '}';
  } else if (const json::array *array = value.if_array()) {
    out += '[';
    for (auto element = array->begin(); element != array->end(); ++element) {
      out += element == array->begin() ? "" : ",";
      Break(depth + 1, out);
      Indented(*element, depth + 1, out);
    }
    if (!array->empty())
      Break(depth, out);
    out += ']';
  } else if (const json::string *text = value.if_string()) {
    Quoted(*text, out);
  } else if (const double *number = value.if_double()) {
    Number(*number, out);
  } else {
    // Null, true, false and the integers come here.
    out += json::serialize(value);
  }
}

} // namespace

std::string IndentedJson(const json::value &value) {
  std::string out;
  Indented(value, 0, out);
  out += '\n';
  return out;
}

// The string is held by reference and must outlive this object; what it already holds stays in
// front.
IndentedObject::IndentedObject(std::string &out) : out_(out) { out_ += '{'; }

void IndentedObject::Key(const json::string_view key) {
  out_ += empty_ ? "" : ",";
  // Close reads this flag to tell {} from an object whose brace needs its own line.
  empty_ = false;
  Break(1, out_);
  Quoted(key, out_);
  out_ += ": ";
}

void IndentedObject::Member(const json::string_view key, const json::value &value) {
  Key(key);
  Indented(value, 1, out_);
}

void IndentedObject::OpenArray(const json::string_view key) {
  Key(key);
  out_ += '[';
  // One flag serves each array in turn, so it is set afresh here; arrays nested within an element
  // are printed by Indented, which does not use it.
  emptyArray_ = true;
}

void IndentedObject::Add(const json::value &element) {
  out_ += emptyArray_ ? "" : ",";
  emptyArray_ = false;
  Break(2, out_);
  Indented(element, 2, out_);
}

void IndentedObject::CloseArray() {
  if (!emptyArray_)
    Break(1, out_);
  out_ += ']';
}

void IndentedObject::Close() {
  if (!empty_)
    Break(0, out_);
  out_ += "}\n";
}

json::value Nullable(const std::optional<std::string> &text) {
  return text ? json::value(*text) : json::value(nullptr);
}
json::value Nullable(const std::optional<bool> &flag) {
  return flag ? json::value(*flag) : json::value(nullptr);
}
json::value Nullable(const std::optional<std::uint64_t> &count) {
  return count ? json::value(*count) : json::value(nullptr);
}

const json::value *At(const json::value &value, const std::string &dotted) {
  const json::value *found = &value;
  for (std::size_t start = 0; found != nullptr;) {
    const std::size_t dot = dotted.find('.', start);
    const json::object *object = found->if_object();
    // For "tool.sha256" this looks up "tool", then from 5 on "sha256". At the last part dot is
    // npos, and the count is still more than what is left, so substr takes the rest. A missing
    // part, or one that is no object, makes found null and ends the walk.
    found = object == nullptr ? nullptr : object->if_contains(dotted.substr(start, dot - start));
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return found;
}

json::value &Place(json::object &root, const std::string &dotted) {
  json::object *object = &root;
  std::size_t start = 0;
  for (std::size_t dot; (dot = dotted.find('.', start)) != std::string::npos; start = dot + 1) {
    // The index adds a null member where the key is missing, which the next line turns into an
    // object. Any other value that is no object is replaced too, and what it held is lost.
    json::value &part = (*object)[dotted.substr(start, dot - start)];
    object = part.is_object() ? &part.get_object() : &part.emplace_object();
  }
  // The reference holds only until its object gains another member, which may move the ones there;
  // Put assigns through it at once.
  return (*object)[dotted.substr(start)];
}

bool FromJson(const json::value *value, std::string &into, const char *&what) {
  // Set before the check, so that every failure has its words; into keeps its old value then.
  what = "a string";
  if (value == nullptr || !value->is_string())
    return false;
  into = std::string(value->get_string());
  return true;
}

// A member that is there as null empties into and succeeds; a missing one fails.
bool FromJson(const json::value *value, std::optional<std::string> &into, const char *&what) {
  what = "a string or null";
  if (value != nullptr && value->is_null()) {
    into.reset();
    return true;
  }
  std::string text;
  if (!FromJson(value, text, what)) {
    // The call above has set what to "a string", which leaves out the null allowed here.
    what = "a string or null";
    return false;
  }
  into = std::move(text);
  return true;
}

bool FromJson(const json::value *value, std::uint64_t &into, const char *&what) {
  what = "a count";
  // Boost.JSON parses a whole number as int64 where it fits and as uint64 only above that, so both
  // are taken: 5 comes as int64, -5 is refused, and so is 5.0, a double.
  if (value != nullptr && value->is_int64() && value->get_int64() >= 0)
    into = static_cast<std::uint64_t>(value->get_int64());
  else if (value != nullptr && value->is_uint64())
    into = value->get_uint64();
  else
    return false;
  return true;
}

bool FromJson(const json::value *value, bool &into, const char *&what) {
  what = "true or false";
  if (value == nullptr || !value->is_bool())
    return false;
  into = value->get_bool();
  return true;
}

} // namespace torvane::record
