#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zest::app {

// Runs command handlers off the event loop. On destruction it finishes every task already
// submitted, so a write the page sent just before quitting still lands.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // Finishes every task submitted so far and joins the threads; later submissions are dropped.
  // Idempotent, and called by the destructor.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace zest::app
