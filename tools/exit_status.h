#pragma once
// The host tool's exit statuses, each name for one meaning. A value may
// serve several modes, each with its own name; --help and
// doc/host-tool.md list them.
namespace torvane::tools {

enum ExitStatus : int {
  kSuccess = 0,
  // Matching: an operand that is not valid UTF-8 was skipped.
  kOperandSkipped = 1,
  // --check: the contract does not hold, or the file is not the one a bill
  // named with --sbom lists.
  kCheckFails = 1,
  // --summary: a row needs attention (a machine's latest record is not
  // believed, fails, is not qualified against a release, or is marked
  // otherwise), or no machine has one.
  kFleetFails = 1,
  // The command line is not one the tool takes.
  kUsage = 2,
  // The library cannot be loaded, or lacks an export.
  kUnusableLibrary = 2,
  // Standard input, a bill, a release or --record-roots cannot be read.
  kUnreadableInput = 2,
  // A record or a summary cannot be written.
  kUnwritableOutput = 2,
  // --summary: an input was skipped, or a record set aside as no evidence
  // under --record-roots; added to kFleetFails's bit.
  kInputSkipped = 4,
};

} // namespace torvane::tools
