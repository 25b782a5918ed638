// The host tool's command line read into its options.
#include "tools/qualify/options.h"

#include <algorithm>
#include <filesystem>

#include "tools/system/host.h"

namespace torvane::qualify {

// Turns the argument list into one checked Options, or gives nullopt with the reason in error. A
// single pass over the arguments collects values, modes and operands, stopping at the first
// operand. The rules that depend on the whole command line run only after that pass, so options
// may come in any order. Those rules rely on their own order: one mode is settled first, then each
// valued option is held against it, then the combinations, and the operands last.
std::optional<Options> ParseOptions(const std::vector<std::string> &arguments, std::string &error) {
  Options options;
  std::optional<std::string> library;
  std::vector<std::string> modes;
  bool list = false;
  // The options with a value given, in order, once each.
  std::vector<std::string> valued;
  // Reads the argument after the option at i and moves i onto it, so the main loop's own step
  // passes over the value. Only a leading "--" makes a value look like an option, so "-" or "-x"
  // is accepted. Repetition is caught by into being already filled.
  const auto takeValue = [&](std::size_t &i, std::optional<std::string> &into) {
    const std::string &option = arguments[i];
    if (i + 1 == arguments.size() || arguments[i + 1].empty() ||
        arguments[i + 1].compare(0, 2, "--") == 0) {
      error = option + " needs a value";
      return false;
    }
    if (into) {
      error = option + " given twice";
      return false;
    }
    into = arguments[++i];
    if (std::find(valued.begin(), valued.end(), option) == valued.end())
      valued.push_back(option);
    return true;
  };
  // Keeps each mode option's spelling as well as the mode, since the later messages quote it.
  // Different modes are let through here and judged after the loop; until then options.mode is
  // simply the last one given.
  const auto setMode = [&](Mode mode, const std::string &option) {
    if (std::find(modes.begin(), modes.end(), option) != modes.end()) {
      error = option + " given twice";
      return false;
    }
    modes.push_back(option);
    options.mode = mode;
    return true;
  };
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    std::optional<std::string> value;
    bool ok = true;
    // Answers at once, skipping the later checks, though an argument refused before it still ends
    // the parse first.
    if (argument == "--help") {
      options.mode = Mode::kHelp;
      return options;
    } else if (argument == "--library") {
      ok = takeValue(i, library);
    } else if (argument == "--sbom") {
      ok = takeValue(i, options.sbom);
    } else if (argument == "--host-copy") {
      ok = takeValue(i, options.hostCopy);
    } else if (argument == "--release") {
      ok = takeValue(i, options.release);
    } else if (argument == "--record-roots") {
      ok = takeValue(i, options.recordRoots);
    } else if (argument == "--library-sha256") {
      ok = takeValue(i, options.librarySha256);
    } else if (argument == "--tool-sha256") {
      ok = takeValue(i, options.toolSha256);
    } else if (argument == "--other-package") {
      ok = takeValue(i, options.otherPackage);
    } else if (argument == "--other-package-folder") {
      ok = takeValue(i, options.otherPackageFolder);
    } else if (argument == "--sign-with") {
      ok = takeValue(i, options.signWith);
    } else if (argument == "--report" || argument == "--report-in") {
      // value is new on each turn of the loop, so these two options may be repeated, each adding
      // to its list.
      ok = takeValue(i, value);
      if (ok)
        (argument == "--report" ? options.reports : options.folders).push_back(*value);
    } else if (argument == "--list") {
      ok = !list;
      list = true;
      if (!ok)
        error = argument + " given twice";
    } else if (argument == "--check") {
      ok = setMode(Mode::kCheck, argument);
    } else if (argument == "--host-folder") {
      ok = setMode(Mode::kHostFolder, argument) && takeValue(i, options.hostFolder);
    } else if (argument == "--info") {
      ok = setMode(Mode::kInfo, argument);
    } else if (argument == "--version") {
      ok = setMode(Mode::kVersion, argument);
    } else if (argument == "--summary") {
      ok = setMode(Mode::kSummary, argument);
      // Takes every argument up to the next one starting with "--" as a folder: "--summary a b
      // --report f" gives a and b.
      while (ok && i + 1 < arguments.size() && arguments[i + 1].compare(0, 2, "--") != 0)
        options.summarised.push_back(arguments[++i]);
    } else if (argument == "--") {
      // Steps past the "--" itself, so that what follows is an operand even where it begins with
      // dashes.
      ++i;
      break;
    } else if (argument.compare(0, 2, "--") == 0) {
      error = "unknown option " + argument;
      return std::nullopt;
    } else {
      // The first plain argument ends the options: in "abc --check", both are operands and the
      // mode stays kMatch.
      break;
    }
    if (!ok)
      return std::nullopt;
  }
  options.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  options.library = library.value_or(torvane::system::DefaultLibraryPath());

  // --version with --info is --version, which says all that --info does.
  const auto given = [&modes](const char *option) {
    return std::find(modes.begin(), modes.end(), option) != modes.end();
  };
  // setMode refuses repeats, so two entries are always two different modes. The mode is set again
  // because "--version --info" leaves kInfo behind.
  if (modes.size() == 2 && given("--version") && given("--info")) {
    options.mode = Mode::kVersion;
  } else if (modes.size() > 1) {
    error = modes[0] + " and " + modes[1] + " cannot go together";
    return std::nullopt;
  }
  const auto goesWith = [](Mode mode, const std::string &option) {
    if (option == "--library")
      return mode != Mode::kSummary;
    if (option == "--report")
      return mode == Mode::kCheck || mode == Mode::kSummary;
    if (option == "--release" || option == "--record-roots")
      return mode == Mode::kSummary;
    if (option == "--host-folder" || option == "--other-package" ||
        option == "--other-package-folder")
      return mode == Mode::kCheck || mode == Mode::kHostFolder;
    // Everything not named above, such as --sbom or --sign-with, belongs to --check only.
    return mode == Mode::kCheck;
  };
  for (const std::string &option : valued) {
    if (goesWith(options.mode, option))
      continue;
    if (options.mode == Mode::kSummary)
      error = option + " does not go with --summary";
    else
      error = option + " goes with " +
              (option == "--release" || option == "--record-roots" ? "--summary"
               : option == "--report"                              ? "--check or --summary"
                                                                   : "--check");
    return std::nullopt;
  }
  if (options.mode == Mode::kSummary && options.summarised.empty()) {
    error = "--summary takes folders, and none is given";
    return std::nullopt;
  }
  if (options.mode == Mode::kSummary && options.reports.empty()) {
    error = "--summary needs --report FILE";
    return std::nullopt;
  }
  if (options.signWith && options.reports.empty() && options.folders.empty()) {
    error = "--sign-with needs --report or --report-in";
    return std::nullopt;
  }
  // Three refusals in turn: one of the pair without the other, the pair with nothing to compare,
  // and --host-folder without the pair. Thus "--check --other-package P --other-package-folder D"
  // fails on the second until --host-copy is added.
  if (options.otherPackageFolder.has_value() != options.otherPackage.has_value() ||
      (options.otherPackageFolder && !options.hostCopy && !options.hostFolder) ||
      (options.hostFolder && !options.otherPackageFolder)) {
    error = "--other-package and --other-package-folder go together, with --host-copy or "
            "--host-folder";
    return std::nullopt;
  }
  // The list is the same whatever else is given: nothing else is.
  if (list && (options.mode != Mode::kCheck || library || !valued.empty())) {
    error = "--list goes with --check alone";
    return std::nullopt;
  }
  // Changed only now, because the checks above test for kCheck.
  if (list)
    options.mode = Mode::kListChecks;
  if (options.mode != Mode::kMatch && !options.operands.empty()) {
    // modes[0] exists here: a mode other than kMatch comes only through setMode, as --help has
    // already returned.
    error = "operand " + options.operands.front() + " given with " + modes[0];
    return std::nullopt;
  }
  return options;
}

std::optional<std::string> GivenTwice(const std::vector<std::string> &places) {
  const auto full = [](const std::string &place) {
    // The comparison is of normalised path text. A trailing separator leaves an empty file name,
    // so parent_path drops it and "out/" equals "out".
    std::filesystem::path path =
        std::filesystem::u8path(torvane::system::FullPath(place)).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
  };
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (full(places[i]) == full(places[j]))
        return places[i];
  return std::nullopt;
}

} // namespace torvane::qualify
