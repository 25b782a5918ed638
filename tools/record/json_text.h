// The record's and the summary's JSON, built as Boost.JSON values and
// written indented (two spaces a level, one member a line, in the order
// built), every string as valid UTF-8 (U+FFFD for a byte that is not); and
// the record's fields that are read back, each named once, for the writer
// and the reader alike.
#ifndef TORVANE_TOOLS_RECORD_JSON_TEXT_H
#define TORVANE_TOOLS_RECORD_JSON_TEXT_H

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace torvane::record {

// The text of value, ended by a line break.
std::string IndentedJson(const boost::json::value &value);

// A top-level object printed a member at a time, and its long arrays an
// element at a time, each as IndentedJson prints it within the whole: the
// same text, without the whole document held as one value.
class IndentedObject {
public:
  explicit IndentedObject(std::string &out);
  void Member(boost::json::string_view key, const boost::json::value &value);
  // An array member, each of rows printed as the value element(row) gives.
  template <typename Rows, typename Element>
  void Array(boost::json::string_view key, const Rows &rows, Element element) {
    OpenArray(key);
    for (const auto &row : rows)
      Add(element(row));
    CloseArray();
  }
  // Closes the object, ended by a line break.
  void Close();

private:
  void Key(boost::json::string_view key);
  void OpenArray(boost::json::string_view key);
  void Add(const boost::json::value &element);
  void CloseArray();

  std::string &out_;
  bool empty_ = true;
  bool emptyArray_ = true;
};

// A string, or null where there is none.
boost::json::value Nullable(const std::optional<std::string> &text);
boost::json::value Nullable(const std::optional<bool> &flag);
boost::json::value Nullable(const std::optional<std::uint64_t> &count);

// The member at a dotted name ("library.signature.status") of an object,
// where every part is there; null otherwise.
const boost::json::value *At(const boost::json::value &value, const std::string &dotted);
// The same to write: the objects on its way made where missing, each after
// the members already there.
boost::json::value &Place(boost::json::object &root, const std::string &dotted);

// A field of the record that the summary reads back: its dotted name, and
// by its type how it is written and read (a string; a string or null; a
// count; true or false).
template <typename T> struct Field { const char *name; };

namespace field {
constexpr Field<std::string> kFormat{"format"};
constexpr Field<std::optional<std::string>> kId{"id"};
constexpr Field<std::string> kTime{"time"};
constexpr Field<std::optional<std::string>> kMachineName{"machine.name"};
constexpr Field<std::string> kToolVersion{"tool.version"};
constexpr Field<std::string> kToolPlatform{"tool.platform"};
constexpr Field<std::optional<std::string>> kToolSha256{"tool.sha256"};
// Format 2 records of earlier tools lack these two.
constexpr Field<std::optional<std::string>> kToolAuthenticodeSha256{"tool.authenticode_sha256"};
constexpr Field<std::string> kToolSignatureStatus{"tool.signature.status"};
// Records of earlier tools lack this one.
constexpr Field<std::optional<std::string>> kToolSignerSha256{"tool.signature.signer_sha256"};
constexpr Field<std::string> kLibraryPath{"library.path"};
constexpr Field<std::optional<std::string>> kFileVersion{"library.file_version"};
constexpr Field<std::optional<std::string>> kSha256{"library.sha256"};
constexpr Field<std::optional<std::string>> kAuthenticodeSha256{"library.authenticode_sha256"};
constexpr Field<std::string> kSignatureStatus{"library.signature.status"};
constexpr Field<std::optional<std::string>> kSigner{"library.signature.signer"};
constexpr Field<std::optional<std::string>> kSignerSha256{"library.signature.signer_sha256"};
constexpr Field<std::uint64_t> kPassed{"passed"};
constexpr Field<std::uint64_t> kFailed{"failed"};
constexpr Field<std::string> kVerdict{"verdict"};
// The checks, an array of objects of these.
constexpr const char *kChecks = "checks";
constexpr Field<std::string> kCheckName{"name"};
constexpr Field<bool> kCheckPassed{"passed"};
} // namespace field

inline boost::json::value ToJson(const std::string &text) { return boost::json::value(text); }
inline boost::json::value ToJson(const std::optional<std::string> &text) { return Nullable(text); }
inline boost::json::value ToJson(std::uint64_t count) { return boost::json::value(count); }
inline boost::json::value ToJson(bool flag) { return boost::json::value(flag); }

// Writes a field into the record being built.
template <typename T> void Put(boost::json::object &root, Field<T> field, const T &value) {
  Place(root, field.name) = ToJson(value);
}

// Reads a field: false, with what it should be ("a string"), where it is
// missing or of another type.
bool FromJson(const boost::json::value *value, std::string &into, const char *&what);
bool FromJson(const boost::json::value *value, std::optional<std::string> &into, const char *&what);
bool FromJson(const boost::json::value *value, std::uint64_t &into, const char *&what);
bool FromJson(const boost::json::value *value, bool &into, const char *&what);
template <typename T>
bool Take(const boost::json::value &root, Field<T> field, T &into, const char *&what) {
  return FromJson(At(root, field.name), into, what);
}

} // namespace torvane::record

#endif
