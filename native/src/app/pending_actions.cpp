/*
 * A mutex-guarded queue of pad actions, shared across threads, that switches once from queuing to
 * run-now.
 */
#include "app/pending_actions.hpp"

#include <utility>

namespace zest::app {

PendingActions::PendingActions(std::vector<PadAction> initial) : queued_(std::move(initial)) {}

bool PendingActions::queue_unless_ready(PadAction action) {
  std::lock_guard lock(mutex_);
  if (ready_) return true;
  queued_.push_back(action);
  return false;
}

std::vector<PadAction> PendingActions::take_and_mark_ready() {
  std::lock_guard lock(mutex_);
  // ready_ is set under the same lock as the take, so nothing queued afterwards can be stranded.
  ready_ = true;
  return std::exchange(queued_, {});
}

bool PendingActions::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

}  // namespace zest::app
