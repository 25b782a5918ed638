// Fuzz input as a string: little-endian 16-bit code units up to the first
// zero unit, which ends a string at the boundary.
#ifndef TORVANE_FUZZ_CODE_UNITS_H
#define TORVANE_FUZZ_CODE_UNITS_H

#include <cstddef>
#include <cstdint>
#include <string>

inline std::u16string CodeUnits(const std::uint8_t *data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0)
      break;
    units.push_back(unit);
  }
  return units;
}

#endif
