/*
 * Carries work from any thread onto the GLib main loop and checks which thread is the main one.
 * post appends under the mutex and schedules at most one idle source; drain swaps the whole queue
 * out and runs it on the loop; close drops what is pending and refuses later posts.
 */
#include "platform/gtk/main_loop.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace zest::platform::gtk {

namespace {
std::atomic<std::thread::id> main_thread_id{};
}  // namespace

void bind_main_thread() {
  main_thread_id.store(std::this_thread::get_id());
}

bool on_main_thread() {
  return main_thread_id.load() == std::this_thread::get_id();
}

#ifdef ZEST_THREAD_CHECKS
void fail_off_main_thread(const char* where) {
  std::fprintf(stderr, "zest: %s called off the main thread\n", where);
  std::abort();
}
#endif

MainLoopQueue::~MainLoopQueue() {
  if (source_ != 0) g_source_remove(source_);
}

void MainLoopQueue::post(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `work` is destroyed here, unrun
  }
  queued_.push_back(std::move(work));
  // One idle source drains everything queued, so a burst of replies costs one wake-up.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
}

gboolean MainLoopQueue::drain(gpointer self) {
  auto* queue = static_cast<MainLoopQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mutex_);
    batch.swap(queue->queued_);
    queue->source_ = 0;
  }
  // Runs outside the lock: work that posts again gets a fresh idle source, since source_ is
  // already 0.
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The dropped work is destroyed after the lock is released.
    dropped.swap(queued_);
    if (source_ != 0) g_source_remove(std::exchange(source_, 0));
  }
}

}  // namespace zest::platform::gtk
