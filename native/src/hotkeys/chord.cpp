#include "hotkeys/chord.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "hotkeys/key_codes.hpp"
#include "store/quote.hpp"

namespace zest::hotkeys {

std::string_view trim_space(std::string_view text) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Without copies: a key of megabytes is compared with every name on the key list.
bool iequals(std::string_view a, std::string_view b) {
  const auto same = [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  };
  return std::ranges::equal(a, b, same);
}

enum class Modifier { shift, control, alt, super };

std::optional<Modifier> modifier_word(std::string_view piece) {
  const std::string word = upper(piece);
  if (word == "SHIFT") return Modifier::shift;
  if (word == "CTRL" || word == "CONTROL") return Modifier::control;
  if (word == "ALT" || word == "OPTION") return Modifier::alt;
  if (word == "CMD" || word == "COMMAND" || word == "SUPER" || word == "META") return Modifier::super;
  // The command-or-control words mean Control on every desktop this core runs on.
  if (word == "CMDORCTRL" || word == "CMDORCONTROL" || word == "COMMANDORCTRL" || word == "COMMANDORCONTROL")
    return Modifier::control;
  return std::nullopt;
}

// Pieces of chord text, trimmed. A trailing "+" names the plus key, and so does a trailing
// "++" ("Ctrl+" and "Ctrl++" both mean Ctrl and the key that types "+"); empty pieces go.
std::vector<std::string_view> split_chord(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    pieces.emplace_back(trim_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (pieces.back().empty()) {
    pieces.pop_back();
    if (!pieces.empty() && pieces.back().empty())
      pieces.back() = "Plus";
    else
      pieces.emplace_back("Plus");
  }
  std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
  return pieces;
}

}  // namespace

// The keys come from the shared key list, so the core accepts exactly the keys the page can
// record, show and match.
std::string native_key_code(std::string_view token) {
  token = trim_space(token);
  if (token.empty()) return "";
  // The word for the key that types "+", and split_chord's name for a trailing "+".
  if (iequals(token, "Plus")) return "Equal";
  for (const ChordKey& key : key_codes()) {
    if (iequals(key.code, token) || (!key.alone.empty() && iequals(key.alone, token))) return key.code;
    for (const std::string& character : key.typed)
      if (character == token) return key.code;
  }
  return "";
}

std::expected<NativeChord, std::string> parse_native_chord(std::string_view text) {
  NativeChord chord;
  int keys = 0;
  for (const std::string_view piece : split_chord(text)) {
    if (const auto modifier = modifier_word(piece)) {
      switch (*modifier) {
        case Modifier::shift: chord.shift = true; break;
        case Modifier::control: chord.control = true; break;
        case Modifier::alt: chord.alt = true; break;
        case Modifier::super: chord.super = true; break;
      }
      continue;
    }
    chord.code = native_key_code(piece);
    if (chord.code.empty()) return std::unexpected("Unsupported key: " + store::cut_prefix(piece));
    ++keys;
  }
  if (keys != 1) return std::unexpected("A shortcut must contain exactly one non-modifier key");
  if (!chord.shift && !chord.control && !chord.alt && !chord.super)
    return std::unexpected("A shortcut must include a modifier key");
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

std::string to_ui_string(const NativeChord& chord) {
  std::string out;
  if (chord.control || chord.super) out += "CmdOrCtrl+";
  if (chord.shift) out += "Shift+";
  if (chord.alt) out += "Alt+";
  return out + chord.code;
}

std::expected<std::string, std::string> canonicalize_native_chord(std::string_view text) {
  text = trim_space(text);
  if (text.empty()) return std::unexpected("Hotkey cannot be empty");
  auto parsed = parse_native_chord(text);
  if (!parsed) return std::unexpected("Invalid hotkey: " + parsed.error());
  return to_native_string(*parsed);
}

}  // namespace zest::hotkeys
