// The main-loop queue on a real GLib default context, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gtk/main_loop.hpp"

namespace zest::platform::gtk {
namespace {

// Runs the default context until `done` or a generous bound, as gtk_main would.
void iterate_until(const std::function<bool()>& done) {
  // Iterates without blocking (FALSE) so a test with nothing pending never hangs. The bound of
  // 10000 ends a test whose condition never becomes true.
  for (int i = 0; i < 10000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
}

class MainLoopQueueTest : public ::testing::Test {
 protected:
  // Binds the gtest thread as the main thread, so on_main_thread() can tell it apart from the
  // workers.
  void SetUp() override { bind_main_thread(); }
};

// Posting from a worker before any loop iteration must queue the work, not run it. ran stays 0
// after join, and iterating then runs the work on the bound thread.
TEST_F(MainLoopQueueTest, WorkPostedBeforeTheLoopRunsWaitsForItOnTheMainThread) {
  MainLoopQueue queue;
  std::atomic<bool> ran_off_main{false};
  std::atomic<int> ran{0};
  // Nobody owns the default context yet: this is the moment g_main_context_invoke would have
  // run the work at once on the worker.
  std::thread worker([&] {
    queue.post([&] {
      if (!on_main_thread()) ran_off_main = true;
      ++ran;
    });
  });
  worker.join();
  EXPECT_EQ(ran.load(), 0) << "the work ran before the loop did";
  iterate_until([&] { return ran.load() == 1; });
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(ran_off_main.load());
}

TEST_F(MainLoopQueueTest, WorkRunsInTheOrderPosted) {
  MainLoopQueue queue;
  std::vector<int> order;
  std::thread worker([&] {
    // Each closure captures its own i, so the recorded order shows work runs first in, first out.
    for (int i = 0; i < 100; ++i) queue.post([&order, i] { order.push_back(i); });
  });
  worker.join();
  iterate_until([&] { return order.size() == 100; });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// Once close() has run, work queued before it and work posted after it never runs. A use_count of
// 1 shows the queue destroyed both closures and released what they captured.
TEST_F(MainLoopQueueTest, AfterTheLoopEndedWorkIsDroppedUnrunAndReleased) {
  MainLoopQueue queue;
  int ran = 0;
  auto queued_before = std::make_shared<int>(0);
  auto posted_after = std::make_shared<int>(0);
  queue.post([&ran, keep = queued_before] { ++ran; });
  queue.close();
  std::thread worker([&] { queue.post([&ran, keep = posted_after] { ++ran; }); });
  worker.join();
  // The condition never holds, so all 10000 iterations run, giving any leftover work every chance
  // to run.
  iterate_until([] { return false; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(queued_before.use_count(), 1) << "work queued before the end was not released";
  EXPECT_EQ(posted_after.use_count(), 1) << "work posted after the end was not released";
}

TEST(MainThreadTest, OnlyTheBoundThreadIsTheMainThread) {
  bind_main_thread();
  EXPECT_TRUE(on_main_thread());
  bool worker_is_main = true;
  std::thread([&] { worker_is_main = on_main_thread(); }).join();
  EXPECT_FALSE(worker_is_main);
}

#ifdef ZEST_THREAD_CHECKS
// Built only with ZEST_THREAD_CHECKS. The check aborts with a message that names the offending
// call.
TEST(MainThreadDeathTest, AHostCallOffTheMainThreadAborts) {
  bind_main_thread();
  EXPECT_DEATH(std::thread([] { expect_main_thread("a host call"); }).join(), "a host call called off the main thread");
}
#endif

}  // namespace
}  // namespace zest::platform::gtk
