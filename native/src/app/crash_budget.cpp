/*
 * Records page crash times in a sliding window and answers reload until too many fall close
 * together.
 */
#include "app/crash_budget.hpp"

namespace zest::app {

CrashBudget::Decision CrashBudget::crashed(Clock::time_point now) {
  if (spent_) return Decision::ignore;
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  recent_.push_back(now);
  if (recent_.size() < limit_) return Decision::reload;
  spent_ = true;
  return Decision::give_up;
}

}  // namespace zest::app
