// Small byte and text steps shared by the engine's units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vortan::dbf::detail {

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

inline void PutLe32(std::uint8_t* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Letters a-z to A-Z; every other character unchanged.
inline std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Finds the bytes to write: up to the first NUL or 0x1A, at most limit-1
// characters, and makes the byte after them a 0x1A.  The caller's area
// changes at that one byte.  Returns the count including the terminator.
inline std::int32_t ScanMemoText(std::uint8_t* text, std::int32_t limit) {
  std::int32_t n = 1;
  std::uint8_t* p = text;
  while (n < limit && *p != 0 && *p != platform::kEndMark) {
    ++n;
    ++p;
  }
  if (*p == 0 || n >= limit) *p = platform::kEndMark;
  return n;
}
// Right-aligned in 10 columns, blank-filled on the left.
inline std::string BlockText(std::int32_t block) {
  std::string digits = std::to_string(block);
  return digits.size() >= 10 ? digits : std::string(10 - digits.size(), ' ') + digits;
}

}  // namespace vortan::dbf::detail
