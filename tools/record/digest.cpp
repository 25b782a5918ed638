/*
 * Turns bytes into lowercase hex and hashes a string by one Add and one Finish on a fresh Sha256,
 * whose failure comes through as nothing, not as empty text.
 */
#include "tools/record/digest.h"

#include <boost/algorithm/hex.hpp>

#include <iterator>

namespace torvane::record {

std::string Hex(const std::string &bytes) {
  std::string hex;
  boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(hex));
  return hex;
}

std::optional<std::string> Sha256Hex(const std::string &bytes) {
  Sha256 digest;
  digest.Add(bytes.data(), bytes.size());
  const std::optional<std::string> sha256 = digest.Finish();
  return sha256 ? std::optional<std::string>(Hex(*sha256)) : std::nullopt;
}

} // namespace torvane::record
