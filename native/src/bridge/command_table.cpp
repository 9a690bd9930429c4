/*
 * Implements argument reading, the command table, invocation and answer encoding for the bridge.
 * Each typed reader in Args looks its name up through find and turns a missing or mistyped value
 * into a rejection naming the argument and the command. invoke and invoke_async run the registered
 * handler and turn any exception into a rejection. Answers are wrapped in an ok/value or ok/error
 * envelope, and the Responder's shared state delivers at most one envelope per call, plus a
 * refusal if the last copy goes unanswered.
 */
#include "bridge/command_table.hpp"

#include <atomic>
#include <exception>
#include <optional>

#include "bridge/command_message.hpp"

namespace zest::bridge {

const Json* Args::find(std::string_view name) const {
  // A non-object argument value makes every name read as absent rather than throwing.
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

Json Args::error(std::string_view name, std::string_view problem) const {
  return argument_error(command_, name, problem);
}

std::expected<std::string, Json> Args::string(std::string_view name) const {
  const Json* v = find(name);
  // Null counts as missing here, as in optional_string, optional_bool and object; value and take
  // treat null as present.
  if (!v || v->is_null()) return std::unexpected(error(name, "missing"));
  if (!v->is_string()) return std::unexpected(error(name, std::string("expected a string, got ") + v->type_name()));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, Json> Args::optional_string(std::string_view name) const {
  const Json* v = find(name);
  // Absent and null both give nullopt; only a present value of the wrong type is refused, e.g. 5
  // gives "expected a string, got number".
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
  // insert_or_assign means registering a name twice replaces the earlier command; the other
  // handler kind is left empty.
  commands_.insert_or_assign(std::move(name), Command{run_on, std::move(handler), {}});
}

void CommandTable::add_async(std::string name, RunOn run_on, AsyncHandler handler) {
  commands_.insert_or_assign(std::move(name), Command{run_on, {}, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

Answer invoke(const Command& command, Call call) {
  try {
    Args args(call.command, call.args);
    // For an async command, handler is empty, and calling it throws std::bad_function_call, which
    // comes back as a "failed" rejection.
    return command.handler(args);
  } catch (const std::exception& e) {
    return std::unexpected(Json(std::string("command \"") + call.command + "\" failed: " + e.what()));
  } catch (...) {
    return std::unexpected(Json(std::string("command \"") + call.command + "\" failed"));
  }
}

void invoke_async(const Command& command, Call call, const Responder& respond) {
  try {
    Args args(call.command, call.args);
    command.async_handler(args, respond);
  } catch (const std::exception& e) {
    // If the handler answered before throwing, this refusal is dropped by the responder's answered
    // flag.
    respond(Answer(std::unexpect, std::string("command \"") + call.command + "\" failed: " + e.what()));
  } catch (...) {
    respond(Answer(std::unexpect, std::string("command \"") + call.command + "\" failed"));
  }
}

std::string encode_answer(const Answer& answer) {
  const Json envelope =
      answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
  // Replace rather than throw on invalid UTF-8: an answer must always reach the page.
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string encode_ordered_answer(const OrderedAnswer& answer) {
  OrderedJson envelope = OrderedJson::object();
  // Members are added ok first, then value or error, so the ordered envelope writes them in that
  // order.
  envelope["ok"] = answer.has_value();
  if (answer)
    envelope["value"] = *answer;
  else
    envelope["error"] = answer.error();
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, OrderedJson::error_handler_t::replace);
}

struct Responder::Shared {
  std::string command;
  Deliver deliver;
  // Atomic so that when two threads answer at once, only the one whose exchange flips it from
  // false delivers.
  std::atomic<bool> answered = false;

  void send(const std::string& envelope) {
    if (!answered.exchange(true)) deliver(envelope);
  }
  // Runs when the last Responder copy is destroyed; an unanswered call still receives a refusal
  // such as "command \"x\" ended without an answer".
  ~Shared() {
    if (answered) return;
    try {
      deliver(encode_answer(Answer(std::unexpect, "command \"" + command + "\" ended without an answer")));
    } catch (...) {
      // Nothing is left to tell: the page's side is gone as well, so it is let go.
      deliver = nullptr;
    }
  }
};

Responder::Responder(std::string command, Deliver deliver)
    : shared_(std::make_shared<Shared>(std::move(command), std::move(deliver))) {}

void Responder::operator()(const Answer& answer) const {
  // The flag is checked first to skip encoding a late answer; send rechecks it atomically, since
  // another thread may answer in between.
  if (!shared_->answered) shared_->send(encode_answer(answer));
}

void Responder::operator()(const OrderedAnswer& answer) const {
  if (!shared_->answered) shared_->send(encode_ordered_answer(answer));
}

Json outcome_ok() {
  return Json{{"ok", true}};
}

// Sent as the value of a successful answer: the call itself succeeds, and the failure lies inside
// the value.
Json outcome_error(std::string_view message) {
  return Json{{"ok", false}, {"error", message}};
}

}  // namespace zest::bridge
