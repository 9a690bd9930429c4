#include "bridge/command_table.hpp"

#include <exception>

namespace zest::bridge {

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
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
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

Answer invoke(const Command& command, const Call& call) {
  try {
    return command.handler(Args(call.command, call.args));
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
