/*
 * Splits a command frame into its one-line JSON header and the trailing texts, then writes each
 * text into the string argument its pointer names. The header is read with the same depth bound as
 * a plain message and turned into a call by call_from_json; texts are then consumed from the body
 * in the listed order, each length converted to bytes by utf8_prefix, and the body must be used up
 * exactly.
 */
#include "bridge/command_frame.hpp"

#include <string>

#include "bridge/command_message.hpp"
#include "bridge/utf8_text.hpp"
#include "store/quote.hpp"

namespace zest::bridge {

namespace {

using store::quote_prefix;

Json malformed_frame(std::string_view problem) {
  return Json(std::string("malformed command frame: ").append(problem));
}

}  // namespace

std::expected<Call, Json> parse_frame(std::string_view frame) {
  const std::size_t line_end = frame.find('\n');
  if (line_end == std::string_view::npos) return std::unexpected(malformed_frame("no line feed after the header"));
  auto parsed = read_message(frame.substr(0, line_end), "malformed command frame: header is not a JSON object",
                             "command frame header");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Json header = std::move(*parsed);
  if (!header.is_object()) return std::unexpected(malformed_frame("header is not a JSON object"));
  // texts is moved out and its key erased before the header becomes a call; a header without texts
  // is treated as an empty list.
  Json texts = header.contains("texts") ? std::move(header["texts"]) : Json::array();
  header.erase("texts");
  auto call = call_from_json(std::move(header));
  // The call's own refusal is returned as is, before the texts list is checked.
  if (!call) return call;
  if (!texts.is_array()) return std::unexpected(malformed_frame("texts is not a list"));

  std::string_view rest = frame.substr(line_end + 1);
  for (const Json& entry : texts) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number_unsigned()) {
      return std::unexpected(malformed_frame("a text entry is not [pointer, length]"));
    }
    const auto& pointer = entry[0].get_ref<const std::string&>();
    // Converts the entry's length into a byte count of rest; with UTF-16 lengths, a length of 3
    // over "é😀" spans 2 + 4 = 6 bytes. No value means rest ran out or is not valid UTF-8.
    const auto bytes = utf8_prefix(rest, entry[1].get<std::size_t>());
    if (!bytes) return std::unexpected(malformed_frame("a text runs past the end or is not valid UTF-8"));
    const std::string_view text = rest.substr(0, *bytes);
    rest.remove_prefix(*bytes);
    Json* target = nullptr;
    // Both building the pointer and looking it up can throw a Json exception; either becomes a
    // bad-pointer refusal.
    try {
      const Json::json_pointer where(pointer);
      if (call->args.contains(where)) target = &call->args.at(where);
    } catch (const Json::exception&) {
      return std::unexpected(malformed_frame("bad text pointer " + quote_prefix(pointer)));
    }
    // Only a member that already exists as a string is filled; a pointer to a number, object or
    // absent member is refused.
    if (target == nullptr || !target->is_string()) {
      return std::unexpected(malformed_frame("text pointer " + quote_prefix(pointer) + " names no string argument"));
    }
    *target = std::string(text);
  }
  // Bytes left after the last listed text mean the lengths and the body disagree.
  if (!rest.empty()) return std::unexpected(malformed_frame("bytes after the last text"));
  return call;
}

}  // namespace zest::bridge
