#pragma once

// A mutex that remembers when an exception escaped while it was held. The data it guards may
// then be half-updated, so later lockers are refused instead of seeing it; the process keeps
// running and every caller gets the same message.

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "store/result.hpp"

namespace zest::store {

inline constexpr std::string_view poisoned_lock_message = "poisoned lock: another task failed inside";

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          uncaught_at_entry_(other.uncaught_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() {
      // Compared with the count at entry, not with zero: a guard taken inside a destructor that
      // runs during unwinding must not poison the mutex when it finishes normally.
      if (owner_ != nullptr && std::uncaught_exceptions() > uncaught_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), uncaught_at_entry_(std::uncaught_exceptions()) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_entry_;
  };

  // Waits for the mutex; a poisoned mutex is released again and refused.
  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_.load()) return std::unexpected(std::string(poisoned_lock_message));
    return Result<Guard>(std::in_place, std::move(guard));
  }

  bool is_poisoned() const noexcept { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace zest::store
