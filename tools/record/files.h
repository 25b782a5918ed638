// Files as the record reads and writes them: read whole, while other
// programs may have them open; written whole, through to the disk; moved in
// one step.
#ifndef TORVANE_TOOLS_RECORD_FILES_H
#define TORVANE_TOOLS_RECORD_FILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace torvane::record {

bool FileExists(const std::string &path);
bool IsFolder(const std::string &path);
// False, with error saying why (not naming the file), when the file cannot
// be read; so for the calls after it.
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string &error);
// Creates or replaces the file and writes all of bytes to it, through to
// the disk.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error);
// Moves a file over another, in one step.
bool MoveFileOver(const std::string &from, const std::string &to, std::string &error);
void RemoveFile(const std::string &path);
// The files in a folder and the folders below it whose names end in
// suffix, in name order; false, with error naming the folder, where one
// cannot be read.
bool ListFiles(const std::string &folder, const std::string &suffix,
               std::vector<std::string> &files, std::string &error);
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
// to do where a move itself goes through to the disk.
void SyncFolderOf(const std::string &path);

} // namespace torvane::record

#endif
