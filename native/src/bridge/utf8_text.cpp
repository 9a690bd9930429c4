/*
 * Walks the text from the start, one character per step, deducting each character's UTF-16 width
 * from the unit budget until the budget reaches zero; a malformed lead or continuation byte ends
 * the walk with nullopt.
 */
#include "bridge/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace zest::bridge {

std::optional<std::size_t> utf8_prefix(std::string_view text, std::size_t units) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (units > 0) {
    // Most text is ASCII: skip it eight bytes at a time.
    if (units >= 8 && size - i >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, bytes + i, sizeof chunk);
      // No byte in the chunk has its high bit set, so all eight are ASCII, one unit each.
      if ((chunk & 0x8080808080808080ULL) == 0) {
        i += 8;
        units -= 8;
        continue;
      }
    }
    if (i == size) return std::nullopt;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      --units;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The tightened second-byte ranges reject overlong forms after E0 and F0, surrogates after
      // ED, and values above U+10FFFF after F4.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return std::nullopt;
    }
    const std::size_t width = length == 4 ? 2 : 1;  // a surrogate pair in UTF-16
    // Example: a four-byte emoji with only one unit left would end inside a character, so the call
    // fails.
    if (units < width || size - i < length) return std::nullopt;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return std::nullopt;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
    }
    i += length;
    units -= width;
  }
  return i;
}

}  // namespace zest::bridge
