/*
 * Turns the stored script settings into normalized ScriptSettings and back. Reading accepts every
 * older binding shape through raw_bindings and hotkey_text, then normalize trims ids, drops
 * repeats and canonicalizes hotkeys, so reading never fails and only drops what it cannot use.
 * Saving runs the other way: decode_sent_settings checks the page's shape strictly, binding_issues
 * checks the shortcuts against the hotkey map, and only then are the normalized settings stored.
 * load_script_settings reads the stored text itself so that a bindings map keeps the order its
 * members were written in.
 */
#include "scripts/script_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "hotkeys/chord.hpp"
#include "store/json_reader.hpp"

namespace zest::scripts {

namespace {

// The page treats a member named like an array index ("0", "17", not "017") as one: such
// members come first, ascending, whatever order they were written in.
std::optional<std::uint64_t> array_index(std::string_view key) {
  // The length check allows at most ten digits, so the uint64 sum below cannot overflow; the upper
  // bound is checked only after the loop, so "4294967295", ten digits but above kLargestIndex,
  // counts as a named member.
  constexpr std::uint64_t kLargestIndex = 4294967294;
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kLargestIndex) return std::nullopt;
  return value;
}

// A member that is there, null included, as the page tells a member it was given from one it
// was not.
const OrderedJson* member(const OrderedJson& object, std::string_view name) {
  // A member whose value is null still gives a non-null pointer, so every caller checks the type
  // itself.
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool is_chord_object(const OrderedJson& value) {
  if (!value.is_object()) return false;
  // All three flags must be present and boolean, and code must be a string; other members are
  // ignored, and one missing flag makes the whole value no chord.
  for (const std::string_view flag : {"cmdOrCtrl", "shift", "alt"}) {
    const OrderedJson* found = member(value, flag);
    if (found == nullptr || !found->is_boolean()) return false;
  }
  const OrderedJson* code = member(value, "code");
  return code != nullptr && code->is_string();
}

// The chord text of a stored hotkey: a string as it is, a chord written field by field in the
// page's form; nullopt for anything else, which reads as no shortcut.
std::optional<std::string> hotkey_text(const OrderedJson* value) {
  if (value == nullptr) return std::nullopt;
  // Text is passed on unparsed; normalize later runs it through ui_hotkey, which turns it into
  // none if it is no chord.
  if (value->is_string()) return value->get<std::string>();
  if (!is_chord_object(*value)) return std::nullopt;
  // For {"cmdOrCtrl": true, "shift": false, "alt": true, "code": "KeyU"} this builds "CmdOrCtrl+"
  // then "Alt+" and returns "CmdOrCtrl+Alt+KeyU"; the flags always go in this order.
  std::string text;
  if (value->at("cmdOrCtrl").get<bool>()) text += "CmdOrCtrl+";
  if (value->at("shift").get<bool>()) text += "Shift+";
  if (value->at("alt").get<bool>()) text += "Alt+";
  return text + value->at("code").get<std::string>();
}

std::vector<ScriptShortcut> raw_bindings(const OrderedJson& bindings) {
  std::vector<ScriptShortcut> out;
  // Entries that are not objects or have no string id are skipped; all others are kept, repeats
  // included, for normalize to settle.
  if (bindings.is_array()) {
    for (const OrderedJson& entry : bindings) {
      if (!entry.is_object()) continue;
      const OrderedJson* id = member(entry, "id");
      // scriptId is used only when id is absent: {"id": 5, "scriptId": "a"} has an id member that
      // is not a string, so the entry is dropped.
      if (id == nullptr) id = member(entry, "scriptId");
      if (id == nullptr || !id->is_string()) continue;
      const OrderedJson* hotkey = member(entry, "hotkey");
      // chord likewise stands in only for a missing hotkey; a hotkey of null is kept and reads as
      // none.
      if (hotkey == nullptr) hotkey = member(entry, "chord");
      out.push_back({id->get<std::string>(), hotkey_text(hotkey)});
    }
  } else if (bindings.is_object()) {
    // Members written as "b", "10", "2" come out as "2", "10", "b": indexes ascending first, then
    // named members in their iteration order. Any other bindings type yields an empty list.
    std::vector<std::pair<std::uint64_t, ScriptShortcut>> indexed;
    std::vector<ScriptShortcut> named;
    for (const auto& [id, hotkey] : bindings.items()) {
      if (const auto index = array_index(id))
        indexed.emplace_back(*index, ScriptShortcut{id, hotkey_text(&hotkey)});
      else
        named.push_back({id, hotkey_text(&hotkey)});
    }
    // Member names are unique, so their indexes are too: no order among equals to keep.
    std::ranges::sort(indexed, {}, &std::pair<std::uint64_t, ScriptShortcut>::first);
    out.reserve(indexed.size() + named.size());
    for (auto& [index, binding] : indexed) out.push_back(std::move(binding));
    std::ranges::move(named, std::back_inserter(out));
  }
  return out;
}

}  // namespace

std::optional<std::string> ui_hotkey(std::string_view text) {
  // Spaces are trimmed first so a blank text is none; every spelling the parser accepts collapses
  // to the one text to_ui_string gives.
  text = hotkeys::trim_space(text);
  if (text.empty()) return std::nullopt;
  auto chord = hotkeys::parse_native_chord(text);
  if (!chord) return std::nullopt;
  return hotkeys::to_ui_string(*chord);
}

ScriptSettings read_script_settings(const OrderedJson& value) {
  ScriptSettings raw;
  // A non-object gives empty settings; disabled ids that are not strings are skipped one by one,
  // and a bindings member of another type leaves no bindings.
  if (!value.is_object()) return raw;
  if (const OrderedJson* disabled = member(value, "disabledIds"); disabled != nullptr && disabled->is_array())
    for (const OrderedJson& id : *disabled)
      if (id.is_string()) raw.disabled_ids.push_back(id.get<std::string>());
  if (const OrderedJson* bindings = member(value, "bindings")) raw.bindings = raw_bindings(*bindings);
  return normalize(raw);
}

ScriptSettings read_script_settings(const Json& value) {
  // A plain Json already holds its members sorted by name, so a bindings map read through here
  // comes in name order, indexes still first by the sort in raw_bindings.
  return read_script_settings(OrderedJson(value));
}

std::expected<ScriptSettings, std::string> decode_sent_settings(const Json& value) {
  namespace reader = store::json_reader;
  ScriptSettings sent;
  // With an empty object path the error is the bare "missing member disabledIds"; a value that is
  // not an object fails here with "expected an object, got ...".
  auto disabled = reader::require_member(value, "disabledIds", "");
  if (!disabled) return std::unexpected(std::move(disabled.error()));
  auto bindings = reader::require_member(value, "bindings", "");
  if (!bindings) return std::unexpected(std::move(bindings.error()));

  if (auto list = reader::expect_array(**disabled, "disabledIds"); !list)
    return std::unexpected(std::move(list.error()));
  for (std::size_t i = 0; i < (*disabled)->size(); ++i) {
    // The first wrong element ends decoding, e.g. "disabledIds[2]: expected a string, got null";
    // nothing is trimmed or deduplicated here.
    auto id = reader::read_string((**disabled)[i], reader::element_path("disabledIds", i));
    if (!id) return std::unexpected(std::move(id.error()));
    sent.disabled_ids.push_back(std::move(*id));
  }

  if (auto list = reader::expect_array(**bindings, "bindings"); !list) return std::unexpected(std::move(list.error()));
  for (std::size_t i = 0; i < (*bindings)->size(); ++i) {
    const Json& entry = (**bindings)[i];
    const std::string path = reader::element_path("bindings", i);
    auto id_member = reader::require_member(entry, "id", path);
    if (!id_member) return std::unexpected(std::move(id_member.error()));
    auto id = reader::read_string(**id_member, reader::member_path(path, "id"));
    if (!id) return std::unexpected(std::move(id.error()));
    ScriptShortcut binding{std::move(*id), std::nullopt};
    // An absent hotkey and a null one both mean no shortcut; any other non-string is an error at
    // bindings[i].hotkey.
    if (const Json* hotkey = reader::find_member(entry, "hotkey"); hotkey != nullptr && !hotkey->is_null()) {
      auto text = reader::read_string(*hotkey, reader::member_path(path, "hotkey"));
      if (!text) return std::unexpected(std::move(text.error()));
      binding.hotkey = std::move(*text);
    }
    sent.bindings.push_back(std::move(binding));
  }
  return sent;
}

ScriptSettings normalize(const ScriptSettings& settings) {
  ScriptSettings out;
  // The views point into the strings of settings, which outlive both loops; out gets copies. After
  // trimming, " a" then "a" keeps only the first.
  std::unordered_set<std::string_view> disabled;
  for (const std::string& raw : settings.disabled_ids) {
    const std::string_view id = hotkeys::trim_space(raw);
    if (!id.empty() && disabled.insert(id).second) out.disabled_ids.emplace_back(id);
  }
  std::unordered_set<std::string_view> bound;
  for (const ScriptShortcut& raw : settings.bindings) {
    const std::string_view id = hotkeys::trim_space(raw.id);
    if (id.empty() || !bound.insert(id).second) continue;
    // A hotkey that does not parse becomes none here rather than an error; saving catches it first
    // through binding_issues.
    out.bindings.push_back({std::string(id), raw.hotkey ? ui_hotkey(*raw.hotkey) : std::nullopt});
  }
  return out;
}

std::vector<hotkeys::HotkeyIssue> binding_issues(const hotkeys::HotkeyMap& map, const ScriptSettings& sent) {
  // The first entry of each id is the one normalizing keeps.
  std::unordered_map<std::string_view, const ScriptShortcut*> first;
  // Keyed by trimmed id, and try_emplace keeps the first entry, the same one normalize keeps; the
  // views point into sent, alive for the whole call.
  for (const ScriptShortcut& raw : sent.bindings) first.try_emplace(hotkeys::trim_space(raw.id), &raw);

  const ScriptSettings normalized = normalize(sent);
  std::vector<hotkeys::ScriptBinding> checked;
  for (const ScriptShortcut& binding : normalized.bindings) {
    // Every normalized id came from a trimmed raw id, so this lookup always finds an entry.
    const ScriptShortcut* raw = first.at(binding.id);
    // A first entry with no or blank hotkey is not checked, even if a later entry of the same id
    // has one, since normalize discards that later entry.
    if (!raw->hotkey || hotkeys::trim_space(*raw->hotkey).empty()) continue;
    // A conflict is looked up by the chord that would be stored: "Meta+KeyK" is the palette's
    // CmdOrCtrl+KeyK to the page, though the parser reads Meta as Super.
    checked.push_back({binding.id, binding.hotkey ? *binding.hotkey : *raw->hotkey});
  }
  // Passing the raw text when the chord does not parse lets script_binding_issues report it as
  // invalid with what was sent.
  return hotkeys::script_binding_issues(map, checked);
}

std::vector<hotkeys::ScriptBinding> shortcut_bindings(const ScriptSettings& settings) {
  std::vector<hotkeys::ScriptBinding> out;
  out.reserve(settings.bindings.size());
  // Order is kept, and each hotkey is copied as it stands.
  for (const ScriptShortcut& binding : settings.bindings) out.push_back({binding.id, binding.hotkey});
  return out;
}

OrderedJson to_json(const ScriptSettings& settings) {
  OrderedJson bindings = OrderedJson::array();
  for (const ScriptShortcut& binding : settings.bindings)
    bindings.push_back({{"id", binding.id}, {"hotkey", binding.hotkey ? OrderedJson(*binding.hotkey) : nullptr}});
  OrderedJson out = OrderedJson::object();
  out["disabledIds"] = settings.disabled_ids;
  out["bindings"] = std::move(bindings);
  return out;
}

store::Result<ScriptSettings> load_script_settings(store::Store& store) {
  // Read as text, not through the store's get: text that is not JSON is settings nobody can
  // read (empty ones), not a failed read, and a map of bindings must keep the order its members
  // were written in, which a plain Json sorts away.
  auto text = store.with_connection([](store::Connection& connection) -> store::Result<std::optional<std::string>> {
    auto statement = connection.prepare("SELECT value_json FROM app_state WHERE key = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_text(1, kScriptSettingsKey); !bound)
      return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // No row means nothing is stored, which is not an error.
    if (!*row) return std::nullopt;
    return statement->column_text(0);
  });
  if (!text) return std::unexpected(std::move(text.error()));
  const std::optional<std::string>& stored = *text;
  if (!stored) return ScriptSettings{};
  // With exceptions off, text that is not JSON comes back discarded instead of throwing, so a
  // corrupt value loads as empty settings.
  const OrderedJson value = OrderedJson::parse(*stored, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return ScriptSettings{};
  return read_script_settings(value);
}

store::Result<void> save_script_settings(store::Store& store, const hotkeys::HotkeyMap& map,
                                         const ScriptSettings& sent) {
  const auto issues = binding_issues(map, sent);
  // Only the first issue is reported, with a fixed message when it carries none; nothing is
  // written while any issue exists.
  if (!issues.empty()) return std::unexpected(issues.front().message.value_or("Invalid script shortcut"));
  // Converting to plain Json sorts the top-level members, so "bindings" is stored before
  // "disabledIds"; the order inside the bindings array is unchanged.
  return store.set(kScriptSettingsKey, Json(to_json(normalize(sent))));
}

}  // namespace zest::scripts
