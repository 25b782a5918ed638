// The places a record or a summary goes to: for each base given, a file of
// each kind (base.json, base.html, ...). Several places are one act: every
// place gets the new files, or none does and each keeps the files it had.
#ifndef TORVANE_TOOLS_RECORD_PLACES_H
#define TORVANE_TOOLS_RECORD_PLACES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::record {

// Makes sure, before the check, that each place can take its pair: its
// folder takes a new file, and no folder stands where a file of the pair
// goes. Leaves nothing behind. False, with error saying why, naming the
// place, where one cannot.
bool CheckRecordPlaces(const std::vector<std::string> &bases, std::string &error,
                       const std::vector<std::string> &kinds = {".json", ".html"});

// Writes the pair to every place: each file first beside its place
// (FILE.part), then, once all are written, the previous pairs are moved
// aside (FILE.previous), the new ones into place, and the previous ones
// removed. Where a step fails, every step before it is undone: no new file
// and no .part is left, and each place holds the pair it had. False, with
// error saying why, naming the file. Where the JSON's signature is given,
// it is the third file of each place (base.json.p7s), written in the same
// act: a place gets all three, or none.
bool WriteRecordPlaces(const std::vector<std::string> &bases, const std::string &json,
                       const std::string &page, std::string &error,
                       const std::optional<std::string> &signature = std::nullopt);
// The same for files of any kinds: (".csv", bytes), ...
using PlaceFiles = std::vector<std::pair<std::string, std::string>>;
bool WritePlaces(const std::vector<std::string> &bases, const PlaceFiles &files,
                 std::string &error);

// Reserves a base in folder, named so that many machines can share the
// folder and no two checks overwrite each other: the computer's name,
// "Torvane", the release, the platform and the check's UTC time, as
// "PC-0042-Torvane-1.0.0-win32-20261219T101500Z", with "-2", "-3", ...
// where a file of that name is there. Letters a file name may not hold
// become "_". Both files of the pair are created empty and exclusively, so
// checks that run at once into one folder each hold a pair of their own;
// the pair is then written over its reservation, or the reservation
// released. False, with error saying why, where none can be made.
bool ReserveRecordBase(const std::string &folder, const std::string &computer,
                       const std::string &time, std::string &base, std::string &error);
// The name ReserveRecordBase gives first: the computer's name ("unknown"
// where there is none), "Torvane", the release, the platform and the
// time, letters a file name may not hold as "_".
std::string RecordName(const std::string &computer, const std::string &release,
                       const std::string &platform, const std::string &time);
// This build's platform, as the release's archives name it.
extern const char kPlatformName[];
// Removes a reservation's files, which nothing but its holder writes.
void ReleaseRecordBase(const std::string &base);

} // namespace torvane::record

#endif
