#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "app/worker_pool.hpp"
#include "bridge/command_table.hpp"
#include "platform/host.hpp"

namespace zest::app {

// Routes one page message to its command on the thread the command asks for, and hands the
// encoded answer back on the main thread. A command that answers later (an asynchronous one)
// holds no thread while it waits: its responder hands the answer over whenever it comes.
class Dispatcher {
 public:
  using Respond = std::function<void(std::string envelope)>;

  Dispatcher(const bridge::CommandTable& table, WorkerPool& workers, platform::MainThread& main)
      : table_(table), workers_(workers), main_(main) {}

  // Called on the main thread.
  void dispatch(std::string_view message, platform::MessageForm form, Respond respond);

 private:
  const bridge::CommandTable& table_;
  WorkerPool& workers_;
  platform::MainThread& main_;
};

}  // namespace zest::app
