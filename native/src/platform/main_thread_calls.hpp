#pragma once
// Calls from a background thread that wait for their answer from the main thread. The host's
// objects (the window, the shortcut registrar) live on the main thread; an owner whose own
// thread must have their answer before it goes on asks through this, and closes it when the
// main loop ends, so nothing waits for a loop that will never run the call.
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/host.hpp"

namespace zest::platform {

class MainThreadCalls {
 public:
  explicit MainThreadCalls(MainThread& main_thread) : main_thread_(main_thread), gate_(std::make_shared<Gate>()) {}
  // Closes, so a call still posted finds the gate shut and touches nothing of the owner's.
  ~MainThreadCalls() { close(); }
  MainThreadCalls(const MainThreadCalls&) = delete;
  MainThreadCalls& operator=(const MainThreadCalls&) = delete;

  // Runs `work` on the main thread and answers what it answered; never from the main thread
  // itself, which would wait for itself. Once closed, or when closed while waiting, the answer
  // is the refusal "The application is shutting down" and `work` does not run.
  template <class R>
  std::expected<R, std::string> call(std::function<std::expected<R, std::string>()> work) {
    struct Call {
      std::optional<std::expected<R, std::string>> result;
    };
    auto pending = std::make_shared<Call>();
    std::shared_ptr<Gate> gate = gate_;
    {
      std::lock_guard lock(gate->mutex);
      if (gate->closed) return std::unexpected(std::string(kShuttingDown));
    }
    main_thread_.post([gate, pending, work = std::move(work)] {
      {
        std::lock_guard lock(gate->mutex);
        if (gate->closed) return;
      }
      auto result = work();  // the owner outlives an open gate: it closes it before it goes
      {
        std::lock_guard lock(gate->mutex);
        pending->result = std::move(result);
      }
      gate->changed.notify_all();
    });
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return pending->result.has_value() || gate->closed; });
    auto& result = pending->result;
    if (!result) return std::unexpected(std::string(kShuttingDown));
    return std::move(*result);
  }

  // The main loop is ending: waiting calls give up, and so does every later one.
  void close() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->closed = true;
    }
    gate_->changed.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->closed;
  }

  static constexpr std::string_view kShuttingDown = "The application is shutting down";

 private:
  // Shared by the owner and every call it has posted, so a call that runs after the owner gave
  // up (or after it is gone) touches nothing.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };

  MainThread& main_thread_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace zest::platform
