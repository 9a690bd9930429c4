#pragma once
// The GLib main loop as the one thread that may touch GTK, WebKit and X11.
//
// Work from other threads is always queued for the loop, never run on the caller: GLib's
// g_main_context_invoke runs a function at once on the calling thread whenever no thread owns
// the default context, which is the case before gtk_main starts and after it returns, exactly
// when set-up and shut-down make the calls most likely to race.
#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace zest::platform::gtk {

// Records the calling thread as the main thread. Called once, before anything touches GTK.
void bind_main_thread();
bool on_main_thread();

// A cheap guard at every host entry point that touches GTK, WebKit or X11. Builds with
// ZEST_THREAD_CHECKS (every build but Release) abort on a call from another thread, so a test
// fails where a user would meet a rare crash.
#ifdef ZEST_THREAD_CHECKS
void fail_off_main_thread(const char* where);
inline void expect_main_thread(const char* where) {
  if (!on_main_thread()) fail_off_main_thread(where);
}
#else
inline void expect_main_thread(const char*) {}
#endif

class MainLoopQueue {
 public:
  MainLoopQueue() = default;
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // Any thread. The work runs on the main loop in the order posted; once the loop has ended it
  // is dropped unrun (a reply then goes nowhere, which is right: the page is gone).
  void post(std::function<void()> work);

  // The loop has ended: what is queued is dropped and later posts are refused. Main thread.
  void close();

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queued_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace zest::platform::gtk
