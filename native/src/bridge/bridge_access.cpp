#include "bridge/bridge_access.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace zest::bridge {

namespace {

// Compares in time that depends only on the lengths, so a caller learns nothing from timing.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool bridge_origin_allowed(std::optional<std::string_view> origin) {
  return !origin || *origin == kPageOrigin;
}

std::string new_page_key() {
  // libstdc++'s random_device reads the kernel's random source (getrandom or /dev/urandom).
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(32);
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = source();
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) key += kHex[bits & 0xf];
  }
  return key;
}

std::string page_key_script(std::string_view key) {
  std::string script = "Object.defineProperty(window,\"";
  script += kPageKeyGlobal;
  script += "\",{value:\"";
  // A key is hex digits only; anything else never reaches the script text.
  for (char c : key)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) script += c;
  script += "\",writable:false,enumerable:false,configurable:false});";
  return script;
}

const std::string& PageKeys::load_started() {
  // Only a committed page keeps using its key; a load that never committed had no page.
  if (!current_.empty() && previous_.empty()) previous_ = current_;
  current_ = new_page_key();
  return current_;
}

void PageKeys::load_committed() {
  previous_.clear();
}

void PageKeys::revoke() {
  current_.clear();
  previous_.clear();
}

bool PageKeys::accepts(std::string_view key) const {
  // Both compared every time, so timing does not tell which one matched.
  const bool current = same_key(key, current_);
  const bool previous = same_key(key, previous_);
  return current || previous;
}

}  // namespace zest::bridge
