#pragma once

// Quoting a value into a message. A refusal names what it refused, but only by a short prefix:
// a message that echoed a bad value whole would answer a value of megabytes with megabytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace zest::store {

inline constexpr std::size_t kQuotedPrefixBytes = 40;

// The text itself when it is short, else its first kQuotedPrefixBytes or fewer, cut before a
// UTF-8 continuation byte so that no character is split.
inline std::string_view short_prefix(std::string_view text) {
  if (text.size() <= kQuotedPrefixBytes) return text;
  std::size_t cut = kQuotedPrefixBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// What follows the closing quote of a cut text: its whole size.
inline std::string cut_note(std::string_view text) {
  return " (" + std::to_string(text.size()) + " bytes)";
}

// The text as it is when it is short, else its short prefix, as in abc... (10485760 bytes): for
// messages that name a value without quotes.
inline std::string cut_prefix(std::string_view text) {
  const std::string_view prefix = short_prefix(text);
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix).append("...").append(cut_note(text));
}

// The text in double quotes, or for a longer one its short prefix, as in "abc..." (10485760 bytes).
inline std::string quote_prefix(std::string_view text) {
  const std::string_view prefix = short_prefix(text);
  if (prefix.size() == text.size()) return std::string("\"").append(text).append("\"");
  return std::string("\"").append(prefix).append("...\"").append(cut_note(text));
}

}  // namespace zest::store
