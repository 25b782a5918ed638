// torvane-host: a small host that loads the filter library at run time, as
// a host application does, and matches operands with it.
//
//   torvane-host [--library PATH] --check [--report FILE]... [--report-in FOLDER]...
//                [--sbom FILE] [--host-copy FILE] [--library-sha256 HEX]
//                [--tool-sha256 HEX] [--other-package NAME --other-package-folder FOLDER]
//                [--sign-with KEY]
//   torvane-host --host-folder FOLDER --other-package NAME --other-package-folder FOLDER
//   torvane-host --check --list
//   torvane-host --summary FOLDER... --report FILE... [--release BILL] [--record-roots FILE]
//   torvane-host [--library PATH] --version
//   torvane-host [--library PATH] --info
//   torvane-host [--library PATH] [--] OPERAND...
//   torvane-host [--library PATH]            (operands from standard input)
//
// Prints one line per operand: the operand, a tab, the count, then for each
// result a tab and code:text. Its exit statuses are tools/exit_status.h's.
// The modes are tools/qualify/'s; this reads the command line and starts
// the one it asks for.
#include <cstdio>
#include <optional>
#include <string>

#include "tools/exit_status.h"
#include "tools/qualify/modes.h"
#include "tools/qualify/options.h"
#include "tools/system/host.h"
#if defined(_WIN32)
#include "tools/system/system_libraries_win32.h"
#endif

namespace {

using namespace torvane::tools;
using namespace torvane::qualify;

// Writes the whole help text to the given stream. main calls it for the help mode alone, with
// stdout; a refused command line gets one line on stderr instead. The text is kept by hand and
// nothing ties it to ParseOptions, so an option or exit status that changes elsewhere has to be
// changed here as well.
void Usage(FILE *to) {
  // The adjacent literals join into one string, so each needs its own \n and its own leading
  // spaces to keep the columns. fputs takes no format, so a percent sign added to the text would
  // print as it stands.
  std::fputs(
      "usage: torvane-host [--library PATH] --check [--report FILE]... [--report-in FOLDER]...\n"
      "                    [--sbom FILE] [--host-copy FILE] [--library-sha256 HEX]\n"
      "                    [--tool-sha256 HEX] [--sign-with KEY]\n"
      "       torvane-host --host-folder FOLDER --other-package NAME\n"
      "                    --other-package-folder FOLDER\n"
      "       torvane-host --check --list\n"
      "       torvane-host --summary FOLDER... --report FILE... [--release BILL]\n"
      "                    [--record-roots FILE]\n"
      "       torvane-host [--library PATH] --version\n"
      "       torvane-host [--library PATH] --info\n"
      "       torvane-host [--library PATH] [--] OPERAND...\n"
      "       torvane-host [--library PATH]   (operands from standard input, one a line)\n"
      "\n"
      "  --library PATH  the filter library to load (default: the one installed with\n"
      "                  torvane-host)\n"
      "  --check         check the library's contract on this machine, one line a check;\n"
      "                  exit status 0 when every check holds, 1 otherwise; with a bill,\n"
      "                  a last line says whether it is the released file (qualified)\n"
      "  --list          with --check alone: every check, in the order they run, and\n"
      "                  when one runs only on a platform or with an option\n"
      "  --report FILE   with --check: also write its record, FILE.json and FILE.html;\n"
      "                  exit status 2 when it cannot be written\n"
      "  --report-in FOLDER  the same into FOLDER (made where missing), named after the\n"
      "                  computer, the release, the platform and the time\n"
      "  --sign-with KEY  with --report or --report-in: sign the record's JSON, its\n"
      "                  exact bytes, beside it as FILE.json.p7s (CMS, detached,\n"
      "                  SHA-256, the signer's certificate in it): all three files or\n"
      "                  none. KEY: on Linux a PEM file of the certificate and then its\n"
      "                  private key, which no one but its owner may read; on Windows\n"
      "                  machine (this computer's own certificate in the local\n"
      "                  machine's My store: its key there, valid now, for Client\n"
      "                  Authentication, its DNS name this computer's) or the SHA-1\n"
      "                  thumbprint or SHA-256 fingerprint of one there. Exit status\n"
      "                  2, before the check, where it cannot be used\n"
      "  --summary FOLDER...  the records under the folders as one summary of the\n"
      "                  fleet: FILE.json, FILE.html and FILE.csv of each --report;\n"
      "                  exit status 0 when every machine's latest record is believed and\n"
      "                  passes (and, with --release, is qualified) and no row needs\n"
      "                  attention, 1 otherwise, plus 4 when an input was skipped (so 4:\n"
      "                  the fleet holds but a file was skipped; 5: both); 2 when the\n"
      "                  summary cannot be made\n"
      "  --release BILL  with --summary: judge every record against this release's\n"
      "                  sbom.cdx.json, or the folder it was unpacked into\n"
      "  --record-roots FILE  with --summary: count only records signed where they were\n"
      "                  made (NAME.json.p7s) by their machine's certificate under these\n"
      "                  CA certificates (PEM); set every other aside, as an input skipped\n"
      "  --sbom FILE     the release's bill of materials that the library is compared\n"
      "                  with: exit status 1 also when it is not the released file, 2\n"
      "                  when the bill cannot be read (default, with a record: the one\n"
      "                  installed with torvane-host, which leaves the status as is)\n"
      "  --host-copy FILE  with --check: the copy a host loads, compared with the\n"
      "                  library checked: its bytes (in place), or a replacement with\n"
      "                  them pending for the next restart (pending restart: not\n"
      "                  qualified until a check after the restart); the check fails\n"
      "                  otherwise\n"
      "  --other-package NAME --other-package-folder FOLDER  with --host-copy: the\n"
      "                  other architecture's package and its host's folder; the check\n"
      "                  fails where the host's copy is in that same folder, however\n"
      "                  either is spelled\n"
      "  --host-folder FOLDER  with --other-package and --other-package-folder: only\n"
      "                  that comparison, for FOLDER, before a package installs there;\n"
      "                  exit status 1, with one line, where it is taken or cannot be told\n"
      "                  (a folder missing is none)\n"
      "  --library-sha256 HEX, --tool-sha256 HEX  with --check: the SHA-256 of the\n"
      "                  package's library and tool; where a replacement of the library\n"
      "                  with those bytes is pending for the next restart, that file is\n"
      "                  checked; the check fails where the library or this tool holds\n"
      "                  other bytes, or another replacement of either is pending\n"
      "  --version       this tool's version, and the library's version and PLC id\n"
      "  --info          the library's version and PLC id\n"
      "\n"
      "exit status:\n"
      "  0  success: every operand matched, the check holds, the fleet holds\n"
      "  1  an operand was skipped (not valid UTF-8); the check fails, or the file is\n"
      "     not the one a bill named with --sbom lists; a row of the fleet needs\n"
      "     attention\n"
      "  2  the command line is not one the tool takes; matching, --info, --version:\n"
      "     the library cannot be loaded or lacks an export; standard input, a bill or a\n"
      "     release cannot be read; a record or a summary cannot be written\n"
      "  4  with --summary: an input was skipped or a record set aside, added to 1\n"
      "     where the fleet fails too\n",
      to);
}

} // namespace

// Sets up the process, parses the command line, then hands over to one mode, whose return value
// becomes the exit status. The set-up steps come first because each acts only on what follows it:
// library loads, then reads and writes of the standard streams.
int main(int argc, char **argv) {
#if defined(_WIN32)
  // Has to precede every run-time load, since the search order it sets does not reach back to
  // libraries already loaded. A library given by a relative path still loads afterwards, because
  // SharedLibrary turns the path into a full one first.
  torvane::system::RestrictLibrarySearch();
#endif
  // In Windows' text mode each \n written would become \r\n, and a Ctrl-Z byte in the input would
  // end it early. On POSIX this does nothing.
  torvane::system::UseBinaryStandardStreams();
  // Static because stdout goes on using the array after main returns: the last flush happens
  // during exit, when a local array would be gone. It holds 65536 bytes.
  static char output[1 << 16];
  // setvbuf is only valid before the first output to stdout. With full buffering, lines wait until
  // the buffer fills or is flushed, even on a terminal, so a message on stderr can appear ahead of
  // results printed before it, and an abort loses what is still waiting.
  std::setvbuf(stdout, output, _IOFBF, sizeof output);

  std::string error;
  // ProgramArguments leaves out the program's name, so "torvane-host --check --list" arrives as
  // two strings. On Windows it ignores argc and argv and splits the wide command line, so reading
  // argv directly here would lose characters outside the ANSI code page.
  const std::optional<Options> options =
      ParseOptions(torvane::system::ProgramArguments(argc, argv), error);
  // No mode has started at this point and stdout is still empty, so a script reading the output
  // sees nothing but the status. Past this block options holds a value, which every dereference
  // below relies on.
  if (!options) {
    std::fprintf(stderr, "torvane-host: %s; see torvane-host --help\n", error.c_str());
    return kUsage;
  }
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new Mode. Without a case of its own, such a mode would leave the switch and be run as
  // matching.
  switch (options->mode) {
  // Help that was asked for is a success and goes to stdout, where it can be piped.
  case Mode::kHelp:
    Usage(stdout);
    return kSuccess;
  case Mode::kCheck:
    return Check(*options);
  case Mode::kListChecks:
    return ListChecks();
  case Mode::kHostFolder:
    return CompareHostFolder(*options);
  case Mode::kSummary:
    return Summarise(*options);
  // Both modes share one function, which gets the whole options and so can tell them apart by
  // mode.
  case Mode::kInfo:
  case Mode::kVersion:
    return Describe(*options);
  // Matching leaves the switch instead of returning inside it, so main ends in a return on every
  // path.
  case Mode::kMatch:
    break;
  }
  // Operands come from the command line or, where none is given, from standard input, one a line.
  return MatchOperands(*options);
}
