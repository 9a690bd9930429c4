#include "bridge/command_message.hpp"

#include <algorithm>
#include <optional>

#include "store/quote.hpp"

namespace zest::bridge {

namespace {

using store::quote_prefix;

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
  bool overflowed() const { return overflowed_; }
  // The argument whose value nested too deeply; nullopt when the overflow lay outside them.
  const std::optional<std::string>& overflowed_argument() const { return overflowed_argument_; }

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
    if (!overflowed_) {
      overflowed_ = true;
      if (in_args_) overflowed_argument_ = argument_;
    }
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
  bool overflowed_ = false;
  std::optional<std::string> overflowed_argument_;
};

}  // namespace

std::string argument_error(std::string_view command, std::string_view name, std::string_view problem) {
  std::string message = "invalid argument ";
  message.append(quote_prefix(name)).append(" for command \"").append(command).append("\": ").append(problem);
  return message;
}

std::expected<Json, Json> read_message(std::string_view text, std::string_view unreadable, std::string_view what) {
  Json root;
  BoundedReader reader(root);
  const bool read = Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true);
  if (!read || reader.failed()) return std::unexpected(Json(unreadable));
  if (!reader.overflowed()) return root;

  const std::string too_deep = "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
  const auto cmd = root.is_object() ? root.find("cmd") : root.end();
  const std::optional<std::string>& argument = reader.overflowed_argument();
  if (argument && cmd != root.end() && cmd->is_string() && is_command_name(cmd->get_ref<const std::string&>())) {
    return std::unexpected(Json(argument_error(cmd->get_ref<const std::string&>(), *argument, too_deep)));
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

std::expected<Call, Json> parse_call(std::string_view message) {
  auto parsed = read_message(message, "malformed command message", "command message");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return call_from_json(std::move(*parsed));
}

}  // namespace zest::bridge
