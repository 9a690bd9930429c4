/*
 * Checks how the store behaves around its lock. A callback's result comes back from
 * with_connection either wrapped or passed straight through. An exception that escapes the lock
 * leaves every later store call refused with one fixed message. Writers on several threads keep
 * every row. The PoisonMutex tests pin down the rule underneath: only an exception that leaves the
 * guard's own scope poisons the mutex.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "store/poison_mutex.hpp"
#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

using StoreLock = StoreTest;

// Drops the value of a successful Result but moves its error across, so calls with different
// Result types can share the table of Result<void> functions below.
template <class T>
Result<void> discard_value(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

TEST_F(StoreLock, WithConnectionAnswersPlainValuesAndPassesResultsThrough) {
  auto count = store_->with_connection([](Connection& connection) {
    auto statement = connection.prepare("SELECT count(*) FROM debug_network_events");
    return statement && statement->step().value_or(false) ? statement->column_int(0) : -1;
  });
  // A callback returning a plain value is wrapped once, while one already returning a Result is
  // passed through rather than nested, as the second static_assert shows.
  static_assert(std::is_same_v<decltype(count), Result<std::int64_t>>);
  // A fresh store has no debug events, so the count is 0, not the -1 the callback gives when
  // prepare or step fails.
  EXPECT_EQ(count, Result<std::int64_t>(0));

  auto refused =
      store_->with_connection([](Connection& connection) { return connection.exec("INSERT INTO nowhere VALUES (1)"); });
  static_assert(std::is_same_v<decltype(refused), Result<void>>);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "no such table: nowhere");

  // A failure answered normally is not a crash inside the lock: the store keeps working.
  auto done = store_->with_connection([](Connection&) {});
  EXPECT_TRUE(done.has_value());
  set_ok("still", Json("working"));
}

TEST_F(StoreLock, ExceptionInsideWithConnectionPoisonsEveryLaterOperation) {
  set_ok("before", Json(1));
  // The exception reaches the caller as an exception, not as an error Result, and the lock it
  // escaped is what gets poisoned.
  EXPECT_THROW(store_->with_connection([](Connection& connection) -> int {
    (void)connection.exec("INSERT INTO app_state VALUES ('half', '1')");
    throw std::runtime_error("handler crashed");
  }),
               std::runtime_error);

  const std::string poisoned = "poisoned lock: another task failed inside";
  const std::pair<const char*, std::function<Result<void>()>> operations[] = {
      {"get", [&] { return discard_value(store_->get("before")); }},
      {"get workspace", [&] { return discard_value(store_->get("workspace")); }},
      {"set", [&] { return store_->set("k", Json(1)); }},
      {"set none", [&] { return store_->set("k", std::nullopt); }},
      {"set many", [&] { return store_->set_many({{"k", Json(1)}}); }},
      {"replace all", [&] { return store_->replace_all(Json::object()); }},
      {"read all", [&] { return discard_value(store_->read_all()); }},
      {"with connection", [&] { return store_->with_connection([](Connection&) {}); }},
      {"again, after refusals", [&] { return store_->set("k", Json(2)); }},
  };
  // Refusal is sticky: with_connection itself is refused, and the last entry repeats a write after
  // eight refusals. ASSERT_FALSE stops at the first operation that succeeds.
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    auto result = operation();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), poisoned);
  }
}

TEST(PoisonMutex, OnlyAnExceptionLeavingTheGuardedScopePoisons) {
  PoisonMutex mutex;
  try {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard.has_value());
    throw std::runtime_error("caught outside the guard");
  } catch (const std::runtime_error&) {
  }
  // The guard was destroyed by unwinding from a throw inside its scope, so the mutex is poisoned
  // even though the exception was caught afterwards.
  EXPECT_TRUE(mutex.is_poisoned());

  PoisonMutex handled;
  {
    auto guard = handled.lock();
    try {
      throw std::runtime_error("caught inside the guard");
    } catch (const std::runtime_error&) {
    }
  }
  // Here the exception never left the guard's scope, so the guard was released normally and the
  // mutex can still be locked.
  EXPECT_FALSE(handled.is_poisoned());
  EXPECT_TRUE(handled.lock().has_value());
}

TEST(PoisonMutex, GuardTakenDuringUnwindingPoisonsOnlyIfItsOwnScopeThrows) {
  PoisonMutex mutex;
  struct LocksWhileUnwinding {
    PoisonMutex& mutex;
    ~LocksWhileUnwinding() {
      // Runs while another exception is in flight; this scope itself finishes normally.
      auto guard = mutex.lock();
    }
  };
  try {
    LocksWhileUnwinding locker{mutex};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  // The guard is taken and released inside a destructor that runs while an exception is in flight,
  // yet nothing is poisoned. Poisoning therefore depends on whether the guard's own scope threw,
  // not on whether any exception is active.
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST_F(StoreLock, ConcurrentWritersAreSerialized) {
  constexpr int threads = 4;
  constexpr int writes_per_thread = 25;
  std::vector<std::jthread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < writes_per_thread; ++i) {
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        // Each write sets one unique key plus the shared "counter" key, so every set_many touches
        // the same row as all the other threads.
        auto written = store_->set_many({{key, Json(i)}, {"counter", Json(t)}});
        EXPECT_TRUE(written.has_value()) << written.error();
      }
    });
  }
  writers.clear();  // joins
  // 4 threads times 25 unique keys gives 100 rows, plus the single "counter" row: 101.
  EXPECT_EQ(scalar("SELECT count(*) FROM app_state"), std::to_string(threads * writes_per_thread + 1));
}

}  // namespace
}  // namespace zest::store::test
