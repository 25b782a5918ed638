// The host tool's modes, one function each, taking the parsed command line
// and answering the tool's exit status (tools/exit_status.h).
#ifndef TORVANE_TOOLS_QUALIFY_MODES_H
#define TORVANE_TOOLS_QUALIFY_MODES_H

#include "tools/qualify/options.h"

namespace torvane::qualify {

// --check: the self-check, and its record where one is asked for.
int Check(const Options &options);
// --check --list: every check, in the order they run, and when.
int ListChecks();
// --host-folder: the host's folder against the other architecture's
// package's alone, before anything is installed (nothing else is looked
// at, nothing is written); one line on standard error where it is taken.
int CompareHostFolder(const Options &options);
// --summary: the fleet's summary of the records under the folders.
int Summarise(const Options &options);
// --info and --version: the library's version and PLC id.
int Describe(const Options &options);
// The operands given, or standard input's lines, through the library.
int MatchOperands(const Options &options);

} // namespace torvane::qualify

#endif
