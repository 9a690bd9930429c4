#include "hotkeys/operation_queue.hpp"

#include <utility>

namespace zest::hotkeys {

OperationQueue::OperationQueue() : thread_([this] { run(); }) {}

OperationQueue::~OperationQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void OperationQueue::push(std::function<void()> operation) {
  {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(operation));
  }
  wake_.notify_one();
}

void OperationQueue::run() {
  for (;;) {
    std::function<void()> operation;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !operations_.empty(); });
      if (operations_.empty()) return;
      operation = std::move(operations_.front());
      operations_.pop_front();
    }
    // An operation that throws has not answered; its callback, dropped here, answers with a
    // refusal. Nothing is printed: standard error carries only the pad's four messages.
    try {
      operation();
    } catch (...) {
      operation = nullptr;
    }
  }
}

}  // namespace zest::hotkeys
