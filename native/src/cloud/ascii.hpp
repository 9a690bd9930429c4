#pragma once
// Text rules of the wire: hosts, media types, Zest IDs and keys are ASCII, so case and blanks are
// folded the same way whatever the process locale says.
#include <string>
#include <string_view>

namespace zest::cloud {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string_view ascii_trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace zest::cloud
