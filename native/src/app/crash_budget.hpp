#pragma once
// How often the pad brings its page back after the web process died. A page that keeps
// killing its renderer (a script that exhausts memory at start, say) would otherwise reload in
// a loop forever; after a few crashes close together the pad stops and says so once.
#include <chrono>
#include <cstddef>
#include <deque>

namespace zest::app {

class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Decision {
    reload,   // bring the page back
    give_up,  // this crash used up the budget: stop, and tell the user once
    ignore,   // the budget was used up before: nothing more to do or say
  };

  // `limit` crashes within `window` of each other use up the budget.
  explicit CrashBudget(std::size_t limit = 3, Clock::duration window = std::chrono::minutes(1))
      : limit_(limit), window_(window) {}

  // Records a crash at `now` (times never go backwards: they come from a steady clock).
  Decision crashed(Clock::time_point now);

  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
  bool spent_ = false;
};

}  // namespace zest::app
