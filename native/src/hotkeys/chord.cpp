#include "hotkeys/chord.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "store/quote.hpp"

namespace zest::hotkeys {

namespace {

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// Every key the X11 registrar can grab, by its DOM code. A code outside this list would only
// fail later, at registration, with a less helpful message.
constexpr std::array<std::string_view, 30> kNamedCodes{
    "Space",     "Enter",       "Escape",       "Tab",          "Backspace",  "Delete",
    "Insert",    "Home",        "End",          "PageUp",       "PageDown",   "ArrowUp",
    "ArrowDown", "ArrowLeft",   "ArrowRight",   "Minus",        "Equal",      "BracketLeft",
    "BracketRight", "Backslash", "Semicolon",   "Quote",        "Backquote",  "Comma",
    "Period",    "Slash",       "PrintScreen",  "Pause",        "NumpadAdd",  "NumpadSubtract",
};

// Short spellings people type by hand.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kAliases{{
    {"`", "Backquote"}, {"-", "Minus"},       {"=", "Equal"},     {"[", "BracketLeft"},
    {"]", "BracketRight"}, {"\\", "Backslash"}, {";", "Semicolon"}, {"'", "Quote"},
    {",", "Comma"},     {".", "Period"},      {"/", "Slash"},     {"Up", "ArrowUp"},
    {"Down", "ArrowDown"}, {"Left", "ArrowLeft"}, {"Right", "ArrowRight"}, {"Esc", "Escape"},
}};

enum class Modifier { shift, control, alt, super };

std::optional<Modifier> modifier_word(std::string_view piece) {
  const std::string word = upper(piece);
  if (word == "SHIFT") return Modifier::shift;
  if (word == "CTRL" || word == "CONTROL") return Modifier::control;
  if (word == "ALT" || word == "OPTION") return Modifier::alt;
  if (word == "CMD" || word == "COMMAND" || word == "SUPER") return Modifier::super;
  // The command-or-control words mean Control on every desktop this core runs on.
  if (word == "CMDORCTRL" || word == "CMDORCONTROL" || word == "COMMANDORCTRL" || word == "COMMANDORCONTROL")
    return Modifier::control;
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string native_key_code(std::string_view token) {
  token = trim(token);
  if (token.empty()) return "";
  const std::string up = upper(token);
  if (token.size() == 1 && is_letter(token[0])) return "Key" + up;
  if (token.size() == 1 && is_digit(token[0])) return "Digit" + std::string(token);
  if (up.size() == 4 && up.starts_with("KEY") && is_letter(up[3])) return "Key" + up.substr(3);
  if (up.size() == 6 && up.starts_with("DIGIT") && is_digit(up[5])) return "Digit" + up.substr(5);
  if (up.size() == 7 && up.starts_with("NUMPAD") && is_digit(up[6])) return "Numpad" + up.substr(6);
  if (up.size() >= 2 && up.size() <= 3 && up[0] == 'F' &&
      std::all_of(up.begin() + 1, up.end(), is_digit)) {
    const int n = std::stoi(up.substr(1));
    if (n >= 1 && n <= 24 && up[1] != '0') return up;
    return "";
  }
  for (const auto& [alias, code] : kAliases)
    if (iequals(alias, token)) return std::string(code);
  for (const std::string_view code : kNamedCodes)
    if (iequals(code, token)) return std::string(code);
  return "";
}

std::expected<NativeChord, std::string> parse_native_chord(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    pieces.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string quoted = store::quote_prefix(trim(text));
  NativeChord chord;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece.empty()) return std::unexpected("empty part in " + quoted);
    const bool last = i + 1 == pieces.size();
    if (const auto modifier = modifier_word(piece)) {
      if (last) return std::unexpected(quoted + " has no key after its modifiers");
      switch (*modifier) {
        case Modifier::shift: chord.shift = true; break;
        case Modifier::control: chord.control = true; break;
        case Modifier::alt: chord.alt = true; break;
        case Modifier::super: chord.super = true; break;
      }
      continue;
    }
    if (!last) return std::unexpected(store::quote_prefix(piece) + " must be the last part of " + quoted);
    chord.code = native_key_code(piece);
    if (chord.code.empty()) return std::unexpected("unknown key " + store::quote_prefix(piece));
  }
  return chord;
}

std::string to_native_string(const NativeChord& chord) {
  std::string out;
  if (chord.shift) out += "shift+";
  if (chord.control) out += "control+";
  if (chord.alt) out += "alt+";
  if (chord.super) out += "super+";
  return out + chord.code;
}

std::expected<std::string, std::string> canonicalize_native_chord(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::unexpected("Hotkey cannot be empty");
  auto parsed = parse_native_chord(text);
  if (!parsed) return std::unexpected("Invalid hotkey: " + parsed.error());
  return to_native_string(*parsed);
}

}  // namespace zest::hotkeys
