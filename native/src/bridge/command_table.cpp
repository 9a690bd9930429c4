#include "bridge/command_table.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>

#include "store/quote.hpp"

namespace zest::bridge {

namespace {

using store::quote_prefix;

std::string argument_error(std::string_view command, std::string_view name, std::string_view problem) {
  std::string message = "invalid argument ";
  message.append(quote_prefix(name)).append(" for command \"").append(command).append("\": ").append(problem);
  return message;
}

// Command names are short snake_case words. Anything else is refused here, so that no message
// built later ("unknown command ...") can echo a name of megabytes.
bool is_command_name(std::string_view name) {
  return !name.empty() && name.size() <= 64 &&
         std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Reads a message through nlohmann's SAX interface, whose parser walks nested values with a
// loop and a stack of its own, never by recursion, into the tree its DOM reader would build.
// Containers nested deeper than the bound are read but not built: writing a value out recurses
// once per level, and a value a hundred thousand levels deep overflows a worker's stack when
// the store writes it. What overflowed is remembered so that the refusal can name the argument.
class BoundedReader {
 public:
  using DomReader = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit BoundedReader(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return skipping() || dom_.null(); }
  bool boolean(bool value) { return skipping() || dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return skipping() || dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return skipping() || dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    return skipping() || dom_.number_float(value, text);
  }
  bool string(std::string& value) { return skipping() || dom_.string(value); }
  bool binary(Json::binary_t& value) { return skipping() || dom_.binary(value); }

  bool start_object(std::size_t elements) { return open(true) || dom_.start_object(elements); }
  bool start_array(std::size_t elements) { return open(false) || dom_.start_array(elements); }
  bool end_object() { return close() || dom_.end_object(); }
  bool end_array() { return close() || dom_.end_array(); }

  bool key(std::string& name) {
    if (skipping()) return true;
    if (depth_ == 1) root_key_ = name;
    if (depth_ == 2 && in_args_) argument_ = name;
    return dom_.key(name);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  bool overflowed() const { return overflow_.has_value(); }
  // The argument whose value nested too deeply; nullopt when the overflow lay outside them.
  const std::optional<std::string>& overflowed_argument() const { return *overflow_; }

 private:
  bool skipping() const { return skip_from_ != 0; }

  // True when the container is not to be built.
  bool open(bool object) {
    ++depth_;
    if (skipping()) return true;
    if (depth_ == 2) {
      in_args_ = object && root_key_ == "args";
      argument_.clear();
    }
    if (depth_ <= kMaxCommandDepth) return false;
    skip_from_ = depth_;
    if (!overflow_) overflow_.emplace(in_args_ ? std::optional<std::string>(argument_) : std::nullopt);
    return true;
  }

  bool close() {
    const bool skipped = skipping();
    if (depth_ == skip_from_) skip_from_ = 0;
    if (depth_ == 2) in_args_ = false;
    --depth_;
    return skipped;
  }

  // The message's own object and its arguments' object sit above each argument.
  static constexpr std::size_t kMaxCommandDepth = kMaxArgumentDepth + 2;

  DomReader dom_;
  std::size_t depth_ = 0;
  std::size_t skip_from_ = 0;  // the depth of the outermost container not built, or 0
  std::string root_key_;
  std::string argument_;
  bool in_args_ = false;
  bool failed_ = false;
  std::optional<std::optional<std::string>> overflow_;
};

// `unreadable` is the refusal of a text that is not JSON; `what` names the text in the refusal
// of one nested too deeply outside the arguments.
std::expected<Json, Json> read_message(std::string_view text, std::string_view unreadable, std::string_view what) {
  Json root;
  BoundedReader reader(root);
  const bool read = Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true);
  if (!read || reader.failed()) return std::unexpected(Json(unreadable));
  if (!reader.overflowed()) return root;

  const std::string too_deep = "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
  const auto cmd = root.is_object() ? root.find("cmd") : root.end();
  if (reader.overflowed_argument() && cmd != root.end() && cmd->is_string() &&
      is_command_name(cmd->get_ref<const std::string&>())) {
    return std::unexpected(
        Json(argument_error(cmd->get_ref<const std::string&>(), *reader.overflowed_argument(), too_deep)));
  }
  return std::unexpected(Json("malformed " + std::string(what) + ": " + too_deep));
}

std::expected<Call, Json> call_from_json(Json parsed) {
  if (!parsed.is_object()) return std::unexpected(Json("malformed command message"));
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string())
    return std::unexpected(Json("malformed command message: no command name"));
  if (!is_command_name(cmd->get_ref<const std::string&>())) {
    return std::unexpected(Json("malformed command message: " + quote_prefix(cmd->get_ref<const std::string&>()) +
                                " is not a command name"));
  }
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
  return argument_error(command_, name, problem);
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
  commands_.insert_or_assign(std::move(name), Command{run_on, std::move(handler), {}});
}

void CommandTable::add_async(std::string name, RunOn run_on, AsyncHandler handler) {
  commands_.insert_or_assign(std::move(name), Command{run_on, {}, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::expected<Call, Json> parse_call(std::string_view message) {
  auto parsed = read_message(message, "malformed command message", "command message");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return call_from_json(std::move(*parsed));
}

std::expected<Call, Json> parse_frame(std::string_view frame) {
  const std::size_t line_end = frame.find('\n');
  if (line_end == std::string_view::npos) return std::unexpected(malformed_frame("no line feed after the header"));
  auto parsed = read_message(frame.substr(0, line_end), "malformed command frame: header is not a JSON object",
                             "command frame header");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Json header = std::move(*parsed);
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
      return std::unexpected(malformed_frame("bad text pointer " + quote_prefix(pointer)));
    }
    if (target == nullptr || !target->is_string()) {
      return std::unexpected(malformed_frame("text pointer " + quote_prefix(pointer) + " names no string argument"));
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

void invoke_async(const Command& command, Call&& call, const Responder& respond) {
  try {
    Args args(call.command, call.args);
    command.async_handler(args, respond);
  } catch (const std::exception& e) {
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
  std::atomic<bool> answered = false;

  void send(const std::string& envelope) {
    if (!answered.exchange(true)) deliver(envelope);
  }
  ~Shared() {
    if (answered) return;
    try {
      deliver(encode_answer(Answer(std::unexpect, "command \"" + command + "\" ended without an answer")));
    } catch (...) {
      // Nothing is left to tell: the page's side is gone as well.
    }
  }
};

Responder::Responder(std::string command, Deliver deliver)
    : shared_(std::make_shared<Shared>(std::move(command), std::move(deliver))) {}

void Responder::operator()(const Answer& answer) const {
  if (!shared_->answered) shared_->send(encode_answer(answer));
}

void Responder::operator()(const OrderedAnswer& answer) const {
  if (!shared_->answered) shared_->send(encode_ordered_answer(answer));
}

Json outcome_ok() {
  return Json{{"ok", true}};
}

Json outcome_error(std::string_view message) {
  return Json{{"ok", false}, {"error", message}};
}

}  // namespace zest::bridge
