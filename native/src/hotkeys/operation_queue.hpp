#pragma once
// The hotkey operations' lock: one thread of their own that runs them one after another, in the
// order they were queued, so two operations never interleave their registrations and none of
// them holds up a shared worker while it waits for the desktop.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zest::hotkeys {

class OperationQueue {
 public:
  OperationQueue();
  // Finishes what was queued, so each operation still answers, then joins the thread.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void push(std::function<void()> operation);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> operations_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything it reads exists
};

}  // namespace zest::hotkeys
