// The modes that load the library as a host does: matching, --info, --version.
#include "tools/qualify/modes.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "interface/torvane.h"
#include "interface/version.h"
#include "tools/exit_status.h"
#include "tools/exports.h"
#include "tools/install/load_permit.h"
#include "tools/system/host.h"
#include "tools/utf.h"

namespace torvane::qualify {

namespace {

using namespace torvane::tools;

// Matches operands and writes their lines, keeping its buffers from one
// operand to the next.
class Matcher {
public:
  explicit Matcher(const Exports &exports) : exports_(exports) {}

  // Returns false, printing nothing, when the operand is not valid UTF-8.
  bool Match(std::string_view operand) {
    if (operand.find('\0') != std::string_view::npos || !Utf8ToUtf16(operand, wide_))
      return false;
    uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    const uint16_t count = exports_.match(wide_.c_str(), &codes, &texts);
    line_.assign(operand);
    line_ += '\t';
    line_ += std::to_string(count);
    for (uint16_t j = 0; j < count; ++j) {
      line_ += '\t';
      line_ += std::to_string(codes[j]);
      line_ += ':';
      AppendUtf8(texts[j], line_);
    }
    line_ += '\n';
    if (count > 0)
      exports_.release(codes, texts, count);
    std::fwrite(line_.data(), 1, line_.size(), stdout);
    return true;
  }

private:
  const Exports &exports_;
  Utf16 wide_;
  std::string line_;
};

void Skipped(const char *what, unsigned long long number) {
  std::fprintf(stderr, "torvane-host: %s %llu: not valid UTF-8 text; skipped\n", what, number);
}

// Reads standard input line by line. Output is flushed only before a read
// that may wait, so a pipe gets its answers as soon as its input stops
// while a file is answered at full speed.
int MatchStandardInput(Matcher &matcher) {
  static char buffer[1 << 16];
  std::string pending;
  unsigned long long lineNumber = 0;
  int status = 0;
  // Only a whole line ending, LF or CR LF, is removed.
  const auto matchLine = [&](std::string_view line, bool ended) {
    ++lineNumber;
    if (ended && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!matcher.Match(line)) {
      Skipped("line", lineNumber);
      status = kOperandSkipped;
    }
  };
  for (;;) {
    std::fflush(stdout);
    const std::ptrdiff_t got = torvane::system::ReadStandardInput(buffer, sizeof buffer);
    if (got < 0) {
      std::fprintf(stderr, "torvane-host: cannot read standard input\n");
      return kUnreadableInput;
    }
    if (got == 0)
      break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        matchLine(chunk.substr(0, end), true);
      } else {
        pending.append(chunk.substr(0, end));
        matchLine(pending, true);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
  }
  if (!pending.empty())
    matchLine(pending, false);
  return status;
}

// Loads the library at path, as a host does, and hands its exports to use.
template <typename Use> int WithExports(const std::string &path, Use use) {
  const torvane::install::LoadPermit permit(torvane::system::FullPath(path));
  if (!permit.allowed()) {
    std::fprintf(stderr, "torvane-host: %s: %s\n", path.c_str(), permit.why().c_str());
    return kUnusableLibrary;
  }
  std::string error;
  const std::unique_ptr<torvane::system::SharedLibrary> library = permit.Load(error);
  if (!library) {
    std::fprintf(stderr, "torvane-host: %s: cannot load it: %s\n", path.c_str(), error.c_str());
    return kUnusableLibrary;
  }
  Exports exports;
  if (const char *missing = ResolveExports(*library, exports)) {
    std::fprintf(stderr, "torvane-host: %s: the library has no export %s\n", path.c_str(), missing);
    return kUnusableLibrary;
  }
  return use(exports);
}

} // namespace

// --info and --version: the library's version and PLC id; --version gives
// the tool's own and the library's path first.
int Describe(const Options &options) {
  const bool version = options.mode == Mode::kVersion;
  if (version)
    std::printf("torvane-host %s\n", TORVANE_RELEASE);
  return WithExports(options.library, [&](const Exports &exports) {
    if (version)
      std::printf("library\t%s\n", options.library.c_str());
    std::printf("version\t%s\nplc-id\t%u\n", VersionText(exports.getVersion()).c_str(),
                static_cast<unsigned>(exports.getPlcId()));
    return kSuccess;
  });
}

// The operands given, or standard input's lines, through the library.
int MatchOperands(const Options &options) {
  return WithExports(options.library, [&](const Exports &exports) {
    Matcher matcher(exports);
    int status = kSuccess;
    if (options.operands.empty()) {
      status = MatchStandardInput(matcher);
    } else {
      for (std::size_t i = 0; i < options.operands.size(); ++i) {
        if (!matcher.Match(options.operands[i])) {
          Skipped("argument", i + 1);
          status = kOperandSkipped;
        }
      }
    }
    std::fflush(stdout);
    return status;
  });
}

} // namespace torvane::qualify
