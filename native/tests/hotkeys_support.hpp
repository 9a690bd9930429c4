#pragma once
// Shared pieces of the hotkey tests: the default chords, a main thread that runs work at once,
// a store whose writes of one key fail, and a wait for the page's answers.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/hotkey_map.hpp"
#include "platform/fake/fake_host.hpp"
#include "platform/host.hpp"
#include "test_support_store.hpp"

namespace zest::hotkeys::test {

inline const std::string kToggle = "shift+control+KeyK";
inline const std::string kTransparent = "shift+control+KeyP";
inline const std::string kPinned = "shift+control+KeyL";
inline const std::string kQuit = "shift+control+KeyQ";

// Runs posted work on the posting thread, so a service call completes without a drain.
class InlineMainThread final : public platform::MainThread {
 public:
  void post(std::function<void()> work) override { work(); }
};

// Starts an operation of the hotkey service and waits for what it hands its callback (on the
// service's own thread).
template <class T, class Start>
T answer_of(Start start) {
  std::promise<T> promise;
  auto future = promise.get_future();
  start([&promise](T value) { promise.set_value(std::move(value)); });
  return future.get();
}

// Runs the page's main loop until every named answer is in `answers` (which the loop's work
// fills), for at most `limit`; answers whether they all came in.
inline bool drain_until_answered(platform::fake::FakeMainThread& page_main,
                                 const std::map<std::string, std::string>& answers, const std::vector<std::string>& ids,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto all_in = [&] {
    for (const auto& id : ids)
      if (!answers.contains(id)) return false;
    return true;
  };
  while (!all_in() && std::chrono::steady_clock::now() < deadline) {
    page_main.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  page_main.drain();
  return all_in();
}

// Every later write of `key` fails with "disk is full", the way a full disk would refuse it.
inline void fail_writes_of(const std::filesystem::path& db, const std::string& key) {
  store::test::raw_exec(db, "CREATE TRIGGER fail_insert BEFORE INSERT ON app_state WHEN NEW.key = '" + key +
                                "' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
                                "CREATE TRIGGER fail_update BEFORE UPDATE ON app_state WHEN NEW.key = '" +
                                key + "' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
}

// The stored form of the default map with some slots changed (a null Json value: unassigned).
inline nlohmann::json stored_map(const nlohmann::json& changes = nlohmann::json::object()) {
  nlohmann::json map = nlohmann::json(to_json(default_map()));
  for (const auto& [slot, value] : changes.items()) map[slot] = value;
  return map;
}

}  // namespace zest::hotkeys::test
