/*
 * Parses the embedded key code list into ChordKey records and answers lookups by code. Each range
 * expands every suffix into one key built from the range's prefixes; each named entry becomes one
 * key with its typed characters; then every code, alone name and typed character across both is
 * checked for uniqueness, ignoring case. key_codes parses once on first use and aborts on a
 * defect, and find_key_code scans that list.
 */
#include "hotkeys/key_codes.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace zest::hotkeys {

namespace {

// Ordered, so the keys come out in the order the file lists them.
using Ordered = nlohmann::ordered_json;

std::unexpected<std::string> defect(std::string message) {
  return std::unexpected(std::move(message));
}

// Returns nullptr both for a missing member and when the value is not an object, so callers can
// probe any entry without checking its type first.
const Ordered* member(const Ordered& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A member of the wrong type reads as missing, so the callers' single null check covers both
// cases.
const std::string* string_member(const Ordered& object, const char* name) {
  const Ordered* value = member(object, name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::expected<std::vector<ChordKey>, std::string> read_ranges(const Ordered& ranges) {
  std::vector<ChordKey> keys;
  // ordered_json keeps members in file order, so range keys come out in the order the file lists
  // the ranges.
  for (const auto& [name, range] : ranges.items()) {
    const std::string* code_prefix = string_member(range, "codePrefix");
    const std::string* label_prefix = string_member(range, "labelPrefix");
    const std::string* x11_prefix = string_member(range, "x11Prefix");
    const Ordered* x11_lower_case = member(range, "x11LowerCase");
    const Ordered* typed_alone = member(range, "typedAlone");
    const Ordered* suffixes = member(range, "suffixes");
    if (!code_prefix || !label_prefix || !x11_prefix || !x11_lower_case || !x11_lower_case->is_boolean() ||
        !typed_alone || !typed_alone->is_boolean() || !suffixes || !suffixes->is_array() || suffixes->empty())
      return defect("the range " + name + " lacks a member or holds one of the wrong type");
    for (const Ordered& suffix : *suffixes) {
      if (!suffix.is_string() || suffix.get_ref<const std::string&>().empty())
        return defect("the range " + name + " has a suffix that is not a non-empty string");
      const std::string& text = suffix.get_ref<const std::string&>();
      // With codePrefix "Key", labelPrefix "", x11Prefix "", x11LowerCase true and suffix "K", the
      // key is code "KeyK", label "K", x11 "k", no typed characters, and alone "K" only when
      // typedAlone is true.
      keys.push_back({*code_prefix + text,
                      *label_prefix + text,
                      *x11_prefix + (x11_lower_case->get<bool>() ? lower(text) : text),
                      {},
                      typed_alone->get<bool>() ? text : ""});
    }
  }
  return keys;
}

}  // namespace

std::expected<std::vector<ChordKey>, std::string> parse_key_codes(std::string_view text) {
  // With allow_exceptions false a text that is not JSON yields a discarded value instead of
  // throwing.
  const Ordered document = Ordered::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return defect("the key code list is not a JSON object");
  const Ordered* ranges = member(document, "ranges");
  if (!ranges || !ranges->is_object()) return defect("ranges must be an object");
  auto keys = read_ranges(*ranges);
  // A range defect is passed on before the named keys are read.
  if (!keys) return keys;

  const Ordered* named = member(document, "named");
  if (!named || !named->is_array()) return defect("named must be an array");
  for (const Ordered& entry : *named) {
    const std::string* code = string_member(entry, "code");
    const std::string* label = string_member(entry, "label");
    const std::string* x11 = string_member(entry, "x11");
    const Ordered* typed = member(entry, "typed");
    if (!code || !label || !x11 || !typed || !typed->is_array())
      return defect("a named key lacks code, label, x11 or typed");
    // Named keys never get an alone name; their typed characters are kept as spelled.
    ChordKey key{*code, *label, *x11, {}, ""};
    for (const Ordered& character : *typed) {
      if (!character.is_string() || character.get_ref<const std::string&>().empty())
        return defect("a typed name of " + *code + " is not a non-empty string");
      key.typed.push_back(character.get<std::string>());
    }
    keys->push_back(std::move(key));
  }

  // A name that stood for two keys would make the parser's answer depend on the file's order.
  std::set<std::string> names;
  // One set covers codes, alone names and typed characters of every key, all lower-cased, so a
  // typed "k" would clash with the code "KeyK" only if its alone name were also "k" or "K".
  for (const ChordKey& key : *keys) {
    // An empty code or x11 name is refused here rather than while reading, so it applies to range
    // and named keys alike.
    if (key.code.empty() || key.x11.empty()) return defect("a key has an empty code or x11 name");
    if (!names.insert(lower(key.code)).second) return defect("the name " + key.code + " stands for two keys");
    if (!key.alone.empty() && !names.insert(lower(key.alone)).second)
      return defect("the name " + key.alone + " stands for two keys");
    for (const std::string& character : key.typed)
      if (!names.insert(lower(character)).second) return defect("the name " + character + " stands for two keys");
  }
  return keys;
}

const std::vector<ChordKey>& key_codes() {
  // A function-local static is initialized once, and concurrent first callers wait for it; a
  // defect aborts instead of returning, so every caller can rely on a valid list.
  static const std::vector<ChordKey> parsed = [] {
    auto result = parse_key_codes(embedded_key_codes_text());
    if (!result) {
      std::fputs("valid key code list\n", stderr);
      std::abort();
    }
    return std::move(*result);
  }();
  return parsed;
}

const ChordKey* find_key_code(std::string_view code) {
  // Linear scan with an exact, case-sensitive comparison: "keyk" finds nothing.
  for (const ChordKey& key : key_codes())
    if (key.code == code) return &key;
  return nullptr;
}

}  // namespace zest::hotkeys
