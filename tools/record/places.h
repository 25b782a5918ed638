// The places a record goes to: for each base given, base.json and
// base.html. Several places are one act: every place gets the new pair, or
// none does and each keeps the pair it had.
#ifndef TORVANE_TOOLS_RECORD_PLACES_H
#define TORVANE_TOOLS_RECORD_PLACES_H

#include <string>
#include <vector>

namespace torvane::record {

// Makes sure, before the check, that each place can take its pair: its
// folder takes a new file, and no folder stands where a file of the pair
// goes. Leaves nothing behind. False, with error saying why, naming the
// place, where one cannot.
bool CheckRecordPlaces(const std::vector<std::string> &bases, std::string &error);

// Writes the pair to every place: each file first beside its place
// (FILE.part), then, once all are written, the previous pairs are moved
// aside (FILE.previous), the new ones into place, and the previous ones
// removed. Where a step fails, every step before it is undone: no new file
// and no .part is left, and each place holds the pair it had. False, with
// error saying why, naming the file.
bool WriteRecordPlaces(const std::vector<std::string> &bases, const std::string &json,
                       const std::string &page, std::string &error);

} // namespace torvane::record

#endif
