// A host in C++ linked with Torvane (Torvane::Torvane): checks the
// interface's version, matches each operand and gives every hand-over back,
// also when reading it throws:
//
//   host OPERAND...
//
// It prints what ../load_at_run_time.c prints. Exit status 0; 2, with a
// message on standard error, when the library's interface is another or an
// operand cannot be read.
#include <torvane.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

using Text = std::basic_string<TorvaneChar>;

// One match's results, given back to the library when they go out of scope.
class Match {
public:
  explicit Match(const Text &operand) {
    count_ = DllFilterLadderStrMatch(operand.c_str(), &codes_, &texts_);
  }
  ~Match() {
    if (count_ > 0)
      DllFilterFree(codes_, texts_, count_); // the two arrays received, the count returned
  }
  Match(const Match &) = delete;
  Match &operator=(const Match &) = delete;

  uint16_t size() const { return count_; }
  uint16_t code(uint16_t j) const { return codes_[j]; }
  const TorvaneChar *text(uint16_t j) const { return texts_[j]; }

private:
  uint16_t *codes_ = nullptr;
  TorvaneChar **texts_ = nullptr;
  uint16_t count_ = 0;
};

// The operand in UTF-16, which for ASCII is a code unit a byte. The
// library's operands are ASCII; a host with other text converts it to
// UTF-16 as its text demands.
Text ToOperand(const std::string &argument) {
  Text operand;
  for (unsigned char byte : argument) {
    if (byte > 0x7f)
      throw std::invalid_argument(argument + ": only ASCII operands here");
    operand.push_back(byte);
  }
  return operand;
}

// A result's text, the operand's ASCII digits, for printing.
std::string ToAscii(const TorvaneChar *text) {
  std::string ascii;
  for (; *text != 0; ++text)
    ascii.push_back(static_cast<char>(*text));
  return ascii;
}

} // namespace

int main(int argc, char **argv) {
  if (DllFilterGetVersion() >> 8 != TORVANE_FILTER_VERSION >> 8) {
    std::cerr << "the library's interface is version " << std::hex << std::showbase
              << DllFilterGetVersion() << ", not 1.x\n";
    return 2;
  }
  try {
    for (int i = 1; i < argc; ++i) {
      const Match match(ToOperand(argv[i]));
      std::cout << argv[i] << ": " << match.size() << " results\n";
      for (uint16_t j = 0; j < match.size(); ++j)
        std::cout << match.code(j) << ' ' << ToAscii(match.text(j)) << '\n';
    }
  } catch (const std::exception &error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
  return 0;
}
