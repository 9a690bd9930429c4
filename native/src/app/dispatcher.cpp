/*
 * Parses a page message as a frame or a call, looks up its command, and runs it on the main thread
 * or in the worker pool. Every answer reaches respond on the main thread, either directly or by
 * posting through main_. An asynchronous command answers through a Responder, whose envelope is
 * posted to the main thread whenever it arrives.
 */
#include "app/dispatcher.hpp"

#include <memory>

#include "bridge/command_frame.hpp"
#include "bridge/command_message.hpp"

namespace zest::app {

void Dispatcher::dispatch(std::string_view message, platform::MessageForm form, Respond respond) {
  // A parse failure is answered as an error envelope, never dropped, so the page always gets a
  // reply.
  auto call = form == platform::MessageForm::frame ? bridge::parse_frame(message) : bridge::parse_call(message);
  if (!call) {
    respond(bridge::encode_answer(std::unexpected(call.error())));
    return;
  }
  const bridge::Command* command = table_.find(call->command);
  if (!command) {
    // The unknown name is echoed back in quotes, for example unknown command "foo".
    respond(bridge::encode_answer(std::unexpected(bridge::Json("unknown command \"" + call->command + "\""))));
    return;
  }
  if (command->async_handler) {
    // The answer may come from any thread, and after this dispatcher is gone: it reaches the page
    // through the main thread alone.
    bridge::Responder responder(call->command, [&main = main_, respond](std::string envelope) {
      // The envelope sits behind a shared pointer, so copies of the posted closure share one
      // string, and the final call moves it out.
      auto text = std::make_shared<std::string>(std::move(envelope));
      main.post([respond, text] { respond(std::move(*text)); });
    });
    if (command->run_on == bridge::RunOn::main_thread) {
      bridge::invoke_async(*command, std::move(*call), responder);
      return;
    }
    // The command pointer is captured by value and points into table_, so the table must outlive
    // queued tasks.
    workers_.submit([command, call = std::move(*call), responder]() mutable {
      bridge::invoke_async(*command, std::move(call), responder);
    });
    return;
  }
  if (command->run_on == bridge::RunOn::main_thread) {
    respond(bridge::encode_answer(bridge::invoke(*command, std::move(*call))));
    return;
  }
  // The synchronous worker path encodes the answer off the main thread and posts only the finished
  // envelope back.
  workers_.submit([this, command, call = std::move(*call), respond = std::move(respond)]() mutable {
    auto envelope = std::make_shared<std::string>(bridge::encode_answer(bridge::invoke(*command, std::move(call))));
    main_.post([respond = std::move(respond), envelope] { respond(std::move(*envelope)); });
  });
}

}  // namespace zest::app
