#pragma once
// The command bridge. The page sends one message per call, the JSON text
//
//   {"cmd": "<snake_case name>", "args": {<camelCase members>}}      ("args" may be absent or null)
//
// and receives one JSON text back:
//
//   {"ok": true, "value": <answer>}   or   {"ok": false, "error": <rejection>}
//
// A rejection is a message string (storage reads, argument errors, unknown commands) or a
// coded error object (cloud calls). Answers are written with every non-ASCII character
// escaped, so U+2028 and friends survive the trip into JavaScript.
//
// A call with large texts comes as a frame instead (command_frame.hpp).
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zest::bridge {

using Json = nlohmann::json;
// Objects in a Json value are written with their members sorted by name; an OrderedJson keeps
// the order they were added in, for answers whose order the page or a person reads.
using OrderedJson = nlohmann::ordered_json;
using Answer = std::expected<Json, Json>;
using OrderedAnswer = std::expected<OrderedJson, Json>;

enum class RunOn {
  main_thread,  // touches the window, the clipboard or other host objects
  worker,       // store and network work, kept off the event loop
};

// Reads named arguments, turning every mismatch into a rejection that names the argument and
// the command.
class Args {
 public:
  // The arguments belong to this call alone: a handler may take a value out instead of copying it.
  Args(std::string_view command, Json& object) : command_(command), object_(object) {}

  std::expected<std::string, Json> string(std::string_view name) const;
  std::expected<std::optional<std::string>, Json> optional_string(std::string_view name) const;
  std::expected<std::optional<bool>, Json> optional_bool(std::string_view name) const;
  // Any JSON value, null included; only absence is an error.
  std::expected<Json, Json> value(std::string_view name) const;
  std::expected<Json, Json> object(std::string_view name) const;
  // Like value, but moves it out of the arguments: for texts of megabytes.
  std::expected<Json, Json> take(std::string_view name);

  Json error(std::string_view name, std::string_view problem) const;
  std::string_view command() const { return command_; }

 private:
  const Json* find(std::string_view name) const;

  std::string_view command_;
  Json& object_;
};

using Handler = std::function<Answer(Args&)>;

// How a command that answers later gives its answer: from any thread, once. Copies share the
// one answer: the first given is sent and later ones are ignored. When the last copy goes
// without an answer the call is refused, so the page never waits for an answer that cannot come.
class Responder {
 public:
  // Receives the encoded envelope, on the thread that answered.
  using Deliver = std::function<void(std::string envelope)>;
  Responder(std::string command, Deliver deliver);

  void operator()(const Answer& answer) const;
  void operator()(const OrderedAnswer& answer) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A command that answers later, through the responder: one that waits for something other
// than the thread it started on. The arguments are valid only during the call: take what is
// needed before returning.
using AsyncHandler = std::function<void(Args&, Responder)>;

// One of handler and async_handler is set.
struct Command {
  RunOn run_on;
  Handler handler;
  AsyncHandler async_handler;
};

struct Call {
  std::string command;
  Json args;  // always an object
};

class CommandTable {
 public:
  void add(std::string name, RunOn run_on, Handler handler);
  // The handler starts on the thread run_on names and answers through its responder.
  void add_async(std::string name, RunOn run_on, AsyncHandler handler);
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Runs the handler; an exception becomes a rejection, never a crash.
Answer invoke(const Command& command, Call call);
// Starts an asynchronous handler; an exception thrown before it answered becomes the rejection.
void invoke_async(const Command& command, Call call, const Responder& respond);

std::string encode_answer(const Answer& answer);
// The same envelope, with the value's members in the order they were written.
std::string encode_ordered_answer(const OrderedAnswer& answer);

// Outcome objects: the answer style of storage writes and window commands.
Json outcome_ok();
Json outcome_error(std::string_view message);

}  // namespace zest::bridge
