#include "tools/record/files.h"

namespace torvane::record {

// Each folder from the first that can be made on, the path's own last.
bool MakeFolders(const std::string &path, std::string &error) {
  for (std::size_t end = FirstFolderEnd(path);;
       end = path.find_first_of(kFolderSeparators, end + 1)) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && !IsFolder(folder) && !MakeFolder(folder, error))
      return false;
    if (end == std::string::npos)
      break;
  }
  if (IsFolder(path))
    return true;
  error = path + ": not a folder";
  return false;
}

} // namespace torvane::record
