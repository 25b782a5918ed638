#include "tools/record/places.h"

#include <utility>

#include "tools/record/files.h"

namespace torvane::record {

namespace {

constexpr const char *kKinds[] = {".json", ".html"};

// The steps of one write, so that a failure can undo them: files created,
// and moves made, in order.
class Steps {
public:
  bool Write(const std::string &path, const std::string &bytes, std::string &error) {
    created_.push_back(path);
    if (WriteWholeFile(path, bytes, error))
      return true;
    error = path + ": " + error;
    return false;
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

bool CheckRecordPlaces(const std::vector<std::string> &bases, std::string &error) {
  for (const std::string &base : bases) {
    for (const char *kind : kKinds) {
      const std::string path = base + kind;
      if (IsFolder(path)) {
        error = path + ": a folder stands in its place";
        return false;
      }
      if (!WriteWholeFile(path + ".part", "", error)) {
        RemoveFile(path + ".part");
        error = path + ": " + error;
        return false;
      }
      RemoveFile(path + ".part");
    }
  }
  return true;
}

bool WriteRecordPlaces(const std::vector<std::string> &bases, const std::string &json,
                       const std::string &page, std::string &error) {
  Steps steps;
  const auto failed = [&steps] {
    steps.Undo();
    return false;
  };
  for (const std::string &base : bases)
    if (!steps.Write(base + ".json.part", json, error) ||
        !steps.Write(base + ".html.part", page, error))
      return failed();
  std::vector<std::string> previous;
  for (const std::string &base : bases) {
    for (const char *kind : kKinds) {
      const std::string path = base + kind;
      if (FileExists(path) && !IsFolder(path)) {
        if (!steps.Move(path, path + ".previous", error))
          return failed();
        previous.push_back(path + ".previous");
      }
    }
    for (const char *kind : kKinds)
      if (!steps.Move(base + kind + ".part", base + kind, error))
        return failed();
  }
  for (const std::string &path : previous)
    RemoveFile(path);
  for (const std::string &base : bases)
    SyncFolderOf(base);
  return true;
}

} // namespace torvane::record
