// Files as the record reads and writes them: read whole, while other
// programs may have them open; written whole, through to the disk; moved in
// one step.
#ifndef TORVANE_TOOLS_RECORD_FILES_H
#define TORVANE_TOOLS_RECORD_FILES_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace torvane::record {

#if defined(_WIN32)
// The path as Windows' wide calls take it: a full path that is long
// enough to meet MAX_PATH in the \\?\ form (\\?\UNC\ for a share), so
// that nothing is "not found" past 260 characters; any other as it is.
std::wstring WidePath(const std::string &path);
#endif

bool FileExists(const std::string &path);
bool IsFolder(const std::string &path);
// False, with error saying why (not naming the file), when the file cannot
// be read; so for the calls after it.
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error);
// Creates the file only where no file of that name is there, in one step,
// never through a name that is there (a link among them), so two programs
// that race for one name never both get it; and writes all of bytes to it,
// through to the disk. Where bytes are empty, only the name is taken.
enum class Created { kCreated, kTaken, kFailed };
Created WriteNewFile(const std::string &path, const std::string &bytes, std::string &error);
// Moves a file over another, in one step.
bool MoveFileOver(const std::string &from, const std::string &to, std::string &error);
void RemoveFile(const std::string &path);
// The words for a file refused as larger than limit bytes.
inline std::string LargerThan(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}
// Reads a regular file whole, as ReadWholeFile, but no more than limit
// bytes, and never through a link where followLink is false; false, with
// error saying why, for a link, for what is no regular file (a FIFO, a
// device, a folder) and for a larger file, none of which is read. identity
// tells the file from any other (a hard link to it is the same file).
// Where startOfLarger is given, a larger regular file is still refused,
// but with its identity and its first startOfLarger bytes (or fewer) in
// bytes, enough to tell what it is without reading it whole.
bool ReadRegularFile(const std::string &path, std::size_t limit, bool followLink,
                     std::string &bytes, std::string &identity, std::string &error,
                     std::size_t startOfLarger = 0);

// What tells a file or folder from any other, by whatever name it is
// reached; false where it cannot be learnt.
bool FileIdentity(const std::string &path, std::string &identity);
// The same for what a folder's entry names, never through a link: a link's
// is the link's own. False, with error saying why, where it cannot be
// learnt. A file reached by two names (a hard link) has one identity, as
// ReadRegularFile gives it.
bool EntryIdentity(const std::string &path, std::string &identity, std::string &error);

// What a walk of folders found: the files, in name order, and what it
// passed over, each with why.
struct FolderWalk {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> passedOver;
};
// The regular files in a folder and the folders below it whose names end
// in suffix. Links (symbolic links, junctions, any reparse point) are
// never followed: each is passed over, as is what is no regular file or
// folder, and a folder below that cannot be read, the walk going on past
// it. False, with error naming the folder, where the folder itself cannot
// be read.
bool ListFiles(const std::string &folder, const std::string &suffix, FolderWalk &walk,
               std::string &error);
// Makes the folder, and the folders above it, where they are missing. False,
// with error saying why, where one cannot be made.
bool MakeFolders(const std::string &path, std::string &error);
// What MakeFolders walks, each platform's own: the characters that end a
// folder's name; where the first folder that can be made ends (past the
// root, the drive or the share); one folder made, with error naming it.
extern const char kFolderSeparators[];
std::size_t FirstFolderEnd(const std::string &path);
bool MakeFolder(const std::string &folder, std::string &error);
// Makes the folder's entries, as moves left them, reach the disk; nothing
// to do where a move itself goes through to the disk. False, with error
// naming the folder, where the system says they did not.
bool SyncFolderOf(const std::string &path, std::string &error);

} // namespace torvane::record

#endif
