/*
 * Renames a registry product name only when the version shows Windows 11, keeping the edition:
 * "Windows 10 Pro" with 10.0.22631 becomes "Windows 11 Pro".
 */
#include "tools/record/machine.h"

namespace torvane::record {

std::string WindowsName(const std::string &productName, unsigned major, unsigned minor,
                        unsigned build) {
  const std::string ten = "Windows 10";
  // A space or the end must follow, so a longer number such as "Windows 100" does not count.
  const bool named10 = productName.compare(0, ten.size(), ten) == 0 &&
                       (productName.size() == ten.size() || productName[ten.size()] == ' ');
  if (named10 && major == 10 && minor == 0 && build >= 22000)
    return "Windows 11" + productName.substr(ten.size());
  return productName;
}

} // namespace torvane::record
