#pragma once

// The app state: one SQLite connection behind one mutex, seen as keys naming JSON values.
// Every operation holds the mutex for its whole duration, and no operation calls another while
// holding it. Keys `workspace`, `notes` and `snippetCache` live in tables of their own (see
// tables.hpp); every other key is a row of `app_state`.

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/json.hpp"
#include "store/poison_mutex.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace zest::store {

namespace detail {
template <class R>
struct as_result {
  using type = Result<R>;
};
template <class T>
struct as_result<std::expected<T, std::string>> {
  using type = std::expected<T, std::string>;
};
}  // namespace detail

class Store {
 public:
  // Opens (creating if needed) and migrates the database file. The error is the complete
  // start-up message: "Could not open local database <path>: <error>" or
  // "Could not initialize local database <path>: <error>".
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path& db_file);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // nullopt when the key has no value. For `workspace` and `notes`, a row whose highlights
  // cannot be read is answered without them, and its id is added to `repaired_highlights`
  // when that is given (see tables.hpp).
  Result<std::optional<Json>> get(std::string_view key, std::vector<std::string>* repaired_highlights = nullptr);
  // nullopt removes the key.
  Result<void> set(std::string_view key, std::optional<Json> value);
  // All entries or none, written in the given order.
  Result<void> set_many(const std::vector<std::pair<std::string, std::optional<Json>>>& entries);
  // Afterwards the app state holds exactly the members of `value`, which must be an object.
  // The network debug log is left alone.
  Result<void> replace_all(const Json& value);
  // An object of every key that has a value; `notes` is always present.
  Result<Json> read_all();

  // Runs fn(Connection&) under the store's lock, for subsystems that own a table of their own.
  // A result of fn that is already a Result is answered as it is; any other result R is
  // answered as Result<R>. An exception escaping fn propagates and poisons the lock, because
  // the connection may have been left inside a half-done write.
  template <class F>
    requires std::invocable<F, Connection&>
  auto with_connection(F&& fn) {
    using R = std::invoke_result_t<F, Connection&>;
    static_assert(!std::is_reference_v<R>, "references into the store must not escape its lock");
    using Answer = typename detail::as_result<R>::type;
    auto guard = mutex_.lock();
    if (!guard) return Answer(std::unexpect, std::move(guard.error()));
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<F>(fn), connection_);
      return Answer();
    } else {
      return Answer(std::invoke(std::forward<F>(fn), connection_));
    }
  }

 private:
  explicit Store(Connection connection) : connection_(std::move(connection)) {}

  Result<void> write_entry(std::string_view key, const Json* value);

  PoisonMutex mutex_;
  Connection connection_;
};

}  // namespace zest::store
