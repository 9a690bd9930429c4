#include "bridge/command_table.hpp"

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>

namespace zest::bridge {

namespace {

std::expected<Call, Json> call_from_json(Json parsed) {
  if (!parsed.is_object()) return std::unexpected(Json("malformed command message"));
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return std::unexpected(Json("malformed command message: no command name"));
  Call call{cmd->get<std::string>(), Json::object()};
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected(Json("arguments of command \"" + call.command + "\" must be an object"));
    call.args = std::move(*args);
  }
  return call;
}

// The byte length of the first `units` UTF-16 code units of `text`, checked to be strict UTF-8
// on the way (no overlong forms, no surrogates, nothing above U+10FFFF: such text could never
// be sent back to the page). nullopt when the text is invalid, too short, or the count ends
// inside a character.
std::optional<std::size_t> utf8_prefix(std::string_view text, std::size_t units) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (units > 0) {
    // Most text is ASCII: skip it eight bytes at a time.
    if (units >= 8 && size - i >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, bytes + i, sizeof chunk);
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

Json malformed_frame(std::string_view problem) {
  return Json(std::string("malformed command frame: ").append(problem));
}

}  // namespace

const Json* Args::find(std::string_view name) const {
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

Json Args::error(std::string_view name, std::string_view problem) const {
  std::string message = "invalid argument \"";
  message.append(name).append("\" for command \"").append(command_).append("\": ").append(problem);
  return message;
}

std::expected<std::string, Json> Args::string(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::unexpected(error(name, "missing"));
  if (!v->is_string()) return std::unexpected(error(name, std::string("expected a string, got ") + v->type_name()));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, Json> Args::optional_string(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(error(name, std::string("expected a string, got ") + v->type_name()));
  return v->get<std::string>();
}

std::expected<std::optional<bool>, Json> Args::optional_bool(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(error(name, std::string("expected a boolean, got ") + v->type_name()));
  return v->get<bool>();
}

std::expected<Json, Json> Args::value(std::string_view name) const {
  const Json* v = find(name);
  if (!v) return std::unexpected(error(name, "missing"));
  return *v;
}

std::expected<Json, Json> Args::take(std::string_view name) {
  const Json* v = find(name);
  if (!v) return std::unexpected(error(name, "missing"));
  // find only reads; the arguments it points into are this handler's to use up.
  return std::move(*const_cast<Json*>(v));
}

std::expected<Json, Json> Args::object(std::string_view name) const {
  const Json* v = find(name);
  if (!v || v->is_null()) return std::unexpected(error(name, "missing"));
  if (!v->is_object()) return std::unexpected(error(name, std::string("expected an object, got ") + v->type_name()));
  return *v;
}

void CommandTable::add(std::string name, RunOn run_on, Handler handler) {
  commands_.insert_or_assign(std::move(name), Command{run_on, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::expected<Call, Json> parse_call(std::string_view message) {
  return call_from_json(Json::parse(message, nullptr, /*allow_exceptions=*/false));
}

std::expected<Call, Json> parse_frame(std::string_view frame) {
  const std::size_t line_end = frame.find('\n');
  if (line_end == std::string_view::npos) return std::unexpected(malformed_frame("no line feed after the header"));
  Json header = Json::parse(frame.substr(0, line_end), nullptr, /*allow_exceptions=*/false);
  if (!header.is_object()) return std::unexpected(malformed_frame("header is not a JSON object"));
  Json texts = header.contains("texts") ? std::move(header["texts"]) : Json::array();
  header.erase("texts");
  auto call = call_from_json(std::move(header));
  if (!call) return call;
  if (!texts.is_array()) return std::unexpected(malformed_frame("texts is not a list"));

  std::string_view rest = frame.substr(line_end + 1);
  for (const Json& entry : texts) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number_unsigned()) {
      return std::unexpected(malformed_frame("a text entry is not [pointer, length]"));
    }
    const auto& pointer = entry[0].get_ref<const std::string&>();
    const auto bytes = utf8_prefix(rest, entry[1].get<std::size_t>());
    if (!bytes) return std::unexpected(malformed_frame("a text runs past the end or is not valid UTF-8"));
    const std::string_view text = rest.substr(0, *bytes);
    rest.remove_prefix(*bytes);
    Json* target = nullptr;
    try {
      const Json::json_pointer where(pointer);
      if (call->args.contains(where)) target = &call->args.at(where);
    } catch (const Json::exception&) {
      return std::unexpected(malformed_frame("bad text pointer \"" + pointer + "\""));
    }
    if (target == nullptr || !target->is_string()) {
      return std::unexpected(malformed_frame("text pointer \"" + pointer + "\" names no string argument"));
    }
    *target = std::string(text);
  }
  if (!rest.empty()) return std::unexpected(malformed_frame("bytes after the last text"));
  return call;
}

Answer invoke(const Command& command, Call&& call) {
  try {
    Args args(call.command, call.args);
    return command.handler(args);
  } catch (const std::exception& e) {
    return std::unexpected(Json(std::string("command \"") + call.command + "\" failed: " + e.what()));
  } catch (...) {
    return std::unexpected(Json(std::string("command \"") + call.command + "\" failed"));
  }
}

std::string encode_answer(const Answer& answer) {
  const Json envelope = answer ? Json{{"ok", true}, {"value", *answer}}
                               : Json{{"ok", false}, {"error", answer.error()}};
  // Replace rather than throw on invalid UTF-8: an answer must always reach the page.
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

Json outcome_ok() { return Json{{"ok", true}}; }

Json outcome_error(std::string_view message) { return Json{{"ok", false}, {"error", message}}; }

}  // namespace zest::bridge
