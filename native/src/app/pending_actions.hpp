#pragma once
#include <mutex>
#include <vector>

#include "app/pad_action.hpp"

namespace zest::app {

// Pad actions asked for before the page has loaded for the first time wait here, in order,
// and run right after the first display. Once ready, requests run at once.
class PendingActions {
 public:
  explicit PendingActions(std::vector<PadAction> initial = {});

  // True when the caller must perform the action now; false when it was queued.
  bool queue_unless_ready(PadAction action);

  // Marks the page ready and hands over everything queued so far, in order.
  std::vector<PadAction> take_and_mark_ready();

  bool ready() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PadAction> queued_;
  bool ready_ = false;
};

}  // namespace zest::app
