// The host tool's command line, parsed and checked: the mode it asks for
// and what that mode takes.
#ifndef TORVANE_TOOLS_QUALIFY_OPTIONS_H
#define TORVANE_TOOLS_QUALIFY_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace torvane::qualify {

// What the tool is asked to do.
enum class Mode { kMatch, kCheck, kListChecks, kHostFolder, kSummary, kInfo, kVersion, kHelp };

struct Options {
  Mode mode = Mode::kMatch;
  std::string library;
  std::vector<std::string> reports, folders, summarised;
  std::optional<std::string> sbom, hostCopy, release, librarySha256, toolSha256, recordRoots;
  // What signs the record: a key file, or a certificate of the machine's.
  std::optional<std::string> signWith;
  // The other architecture's package, by name, and its host's folder; the
  // host's folder compared with it alone (--host-folder).
  std::optional<std::string> otherPackage, otherPackageFolder, hostFolder;
  // The operands given as arguments; none means standard input.
  std::vector<std::string> operands;
};

// Reads the command line into options: unknown, repeated and conflicting
// options are refused, each saying so in error, naming the option. A value
// is never empty nor an option (a file named so is given as ./--name).
std::optional<Options> ParseOptions(const std::vector<std::string> &arguments, std::string &error);

// The first of places (files, or folders) that one given before names
// too, by its full path with . and .. taken out where what it names is not
// there yet; none where each is another.
std::optional<std::string> GivenTwice(const std::vector<std::string> &places);

} // namespace torvane::qualify

#endif
