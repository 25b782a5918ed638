#include "tools/record/places.h"

#include <cctype>
#include <utility>

#include "interface/version.h"
#include "tools/system/host.h"

#include "tools/record/digest.h"
#include "tools/record/files.h"

namespace torvane::record {

namespace {

// A temporary file beside path with bytes in it, created new under a
// name no one can foresee (path.RANDOM.part), so that nothing put there
// before is opened or followed; a name that is taken is passed over. Its
// name, or empty, with error naming path, where none can be made.
std::string WriteTemporary(const std::string &path, const std::string &bytes, std::string &error) {
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    const std::optional<std::string> random = RandomBytes(8);
    if (!random)
      break;
    const std::string temporary = path + "." + Hex(*random) + ".part";
    const Created made = WriteNewFile(temporary, bytes, error);
    if (made == Created::kCreated)
      return temporary;
    if (made == Created::kFailed) {
      RemoveFile(temporary);
      error = path + ": " + error;
      return {};
    }
  }
  error = path + ": no temporary file can be made beside it";
  return {};
}

// The steps of one write, so that a failure can undo them: files created,
// and moves made, in order.
class Steps {
public:
  // The temporary file that holds the bytes for path, or empty.
  std::string Write(const std::string &path, const std::string &bytes, std::string &error) {
    const std::string temporary = WriteTemporary(path, bytes, error);
    if (!temporary.empty())
      created_.push_back(temporary);
    return temporary;
  }
  bool Move(const std::string &from, const std::string &to, std::string &error) {
    if (!MoveFileOver(from, to, error)) {
      error = to + ": " + error;
      return false;
    }
    moves_.emplace_back(from, to);
    return true;
  }
  // Undoes the moves, last first, then removes what was created.
  void Undo() {
    std::string ignored;
    for (auto move = moves_.rbegin(); move != moves_.rend(); ++move)
      MoveFileOver(move->second, move->first, ignored);
    for (const std::string &path : created_)
      RemoveFile(path);
  }

private:
  std::vector<std::string> created_;
  std::vector<std::pair<std::string, std::string>> moves_;
};

} // namespace

bool CheckRecordPlaces(const std::vector<std::string> &bases, std::string &error,
                       const std::vector<std::string> &kinds) {
  for (const std::string &base : bases) {
    for (const std::string &kind : kinds) {
      const std::string path = base + kind;
      if (IsFolder(path)) {
        error = path + ": a folder stands in its place";
        return false;
      }
      const std::string temporary = WriteTemporary(path, "", error);
      if (temporary.empty())
        return false;
      RemoveFile(temporary);
    }
  }
  return true;
}

bool WriteRecordPlaces(const std::vector<std::string> &bases, const std::string &json,
                       const std::string &page, std::string &error,
                       const std::optional<std::string> &signature) {
  PlaceFiles files{{".json", json}, {".html", page}};
  if (signature)
    files.emplace_back(".json.p7s", *signature);
  return WritePlaces(bases, files, error);
}

bool WritePlaces(const std::vector<std::string> &bases, const PlaceFiles &files,
                 std::string &error) {
  Steps steps;
  const auto failed = [&steps] {
    steps.Undo();
    return false;
  };
  std::vector<std::string> written;
  for (const std::string &base : bases)
    for (const auto &[kind, bytes] : files)
      if (written.push_back(steps.Write(base + kind, bytes, error)); written.back().empty())
        return failed();
  std::vector<std::string> previous;
  auto temporary = written.begin();
  for (const std::string &base : bases) {
    for (const auto &file : files) {
      const std::string path = base + file.first;
      if (FileExists(path) && !IsFolder(path)) {
        if (!steps.Move(path, path + ".previous", error))
          return failed();
        previous.push_back(path + ".previous");
      }
    }
    for (const auto &file : files)
      if (!steps.Move(*temporary++, base + file.first, error))
        return failed();
  }
  // Every folder's entries on the disk before a previous pair is given up.
  for (const std::string &base : bases)
    if (!SyncFolderOf(base, error))
      return failed();
  for (const std::string &path : previous)
    RemoveFile(path);
  return true;
}

const char kPlatformName[] = TORVANE_PLATFORM_NAME;

std::string RecordName(const std::string &computer, const std::string &release,
                       const std::string &platform, const std::string &time) {
  std::string name = computer.empty() ? "unknown" : computer;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      c = '_';
  std::string stamp;
  for (const char c : time)
    if (c != '-' && c != ':')
      stamp += c;
  return name + "-Torvane-" + release + "-" + platform + "-" + stamp;
}

bool ReserveRecordBase(const std::string &folder, const std::string &computer,
                       const std::string &time, std::string &base, std::string &error) {
  // "D:\records\.", "D:\records\" and "D:\records\.\" are "D:\records".
  std::string place = folder;
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    if (place.size() > 2 && place.back() == '.' && separator(place[place.size() - 2])) {
      place.pop_back();
      trimmed = true;
    }
    if (place.size() > 1 && separator(place.back()) && place[place.size() - 2] != ':') {
      place.pop_back();
      trimmed = true;
    }
  }
  const std::string first =
      place + system::kFolderSeparator + RecordName(computer, TORVANE_RELEASE, kPlatformName, time);
  // More checks of one machine within one second than this are no record.
  constexpr int kTries = 1000;
  for (int n = 1; n <= kTries; ++n) {
    const std::string fresh = n == 1 ? first : first + "-" + std::to_string(n);
    const Created json = WriteNewFile(fresh + ".json", {}, error);
    if (json == Created::kFailed) {
      error = fresh + ".json: " + error;
      return false;
    }
    if (json == Created::kTaken)
      continue;
    const Created page = WriteNewFile(fresh + ".html", {}, error);
    if (page == Created::kCreated) {
      base = fresh;
      return true;
    }
    RemoveFile(fresh + ".json");
    if (page == Created::kFailed) {
      error = fresh + ".html: " + error;
      return false;
    }
  }
  error = first + ": " + std::to_string(kTries) + " records of that name are there";
  return false;
}

void ReleaseRecordBase(const std::string &base) {
  RemoveFile(base + ".json");
  RemoveFile(base + ".html");
}

} // namespace torvane::record
