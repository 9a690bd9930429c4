/*
 * Stands in for each platform interface with a plain object whose public fields the test sets and
 * reads: FakeHost owns one double per interface and returns it by reference, so a test reaches
 * every double through the same host the core uses. Calls mostly record what happened, as call
 * strings, delivered events, opened URLs or registered chords, and answer from fields, with
 * optional failure fields turning a call into an error. Two doubles involve threads:
 * FakeMainThread keeps posted work until drain, and FakeShortcutRegistrar can block register_chord
 * on a condition variable until the test releases it while another thread waits to see it blocked.
 */
#pragma once
// In-memory doubles of the platform edge, for tests of the core. Everything runs on the
// calling thread except FakeMainThread, which queues work until the test drains it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"

namespace zest::platform::fake {

// Each action appends a short string to calls, so a test can check the exact sequence, such as
// "show" then "focus".
class FakeWindow final : public Window {
 public:
  bool visible = false;
  bool focused = false;
  // Fails only the visibility and focus queries; metrics keep answering.
  bool fail_queries = false;
  WindowMetrics current{.physical_width = 800, .physical_height = 600, .scale_factor = 1};
  std::vector<std::string> calls;

  void show() override {
    calls.emplace_back("show");
    visible = true;
  }
  void hide() override {
    calls.emplace_back("hide");
    visible = false;
    // hide also drops focus, and focus only takes when the window is visible, so focused is never
    // left true by a hide.
    focused = false;
  }
  void unminimize() override {
    calls.emplace_back("unminimize");
    current.minimized = false;
  }
  void focus() override {
    calls.emplace_back("focus");
    focused = visible;
  }
  std::expected<bool, std::string> is_visible() const override {
    if (fail_queries) return std::unexpected("query failed");
    return visible;
  }
  std::expected<bool, std::string> is_focused() const override {
    if (fail_queries) return std::unexpected("query failed");
    return focused;
  }
  WindowMetrics metrics() const override { return current; }
  void set_logical_size(std::uint32_t width, std::uint32_t height) override {
    calls.emplace_back("size " + std::to_string(width) + "x" + std::to_string(height));
    // Physical size is the logical size times the scale factor, 1 when unset: 400x300 at scale 2
    // gives 800x600.
    current.physical_width = width * current.scale_factor.value_or(1);
    current.physical_height = height * current.scale_factor.value_or(1);
  }
  void set_always_on_top(bool on_top) override { calls.emplace_back(on_top ? "on-top" : "not-on-top"); }
  void minimize() override { calls.emplace_back("minimize"); }
  void toggle_maximize() override { calls.emplace_back("toggle-maximize"); }
  void start_move_drag(int, int x, int y) override {
    calls.emplace_back("move-drag " + std::to_string(x) + "," + std::to_string(y));
  }
  void start_resize_drag(std::string_view edge, int, int, int) override {
    calls.push_back("resize-drag " + std::string(edge));
  }
};

// Records what reached the page, in order.
class RecordingPage final : public PageChannel {
 public:
  std::vector<std::string> delivered;
  void deliver(std::string_view event, const std::optional<Json>& payload) override {
    // Each entry is the event name, followed by a space and the compact payload when there is one.
    delivered.emplace_back(payload ? std::string(event) + " " + payload->dump() : std::string(event));
  }
};

class FakeClipboard final : public Clipboard {
 public:
  std::string text;
  std::optional<std::string> failure;
  std::expected<void, std::string> set_text(const std::string& value) override {
    // With failure set, text keeps its previous value.
    if (failure) return std::unexpected(*failure);
    text = value;
    return {};
  }
};

class FakeUrlOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;
  std::expected<void, std::string> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
};

class FakeMainThread final : public MainThread {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Runs what was posted so far; answers how many ran.
  std::size_t drain() {
    // The queue is swapped out under the lock and run after it is released, so work may post more
    // work without deadlocking; that new work waits for the next drain.
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(queue_);
    }
    for (auto& item : work) item();
    // Counts only the batch taken at the start.
    return work.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// A registrar that can refuse a chord, fail a query or fail an unregister, and hold a
// registration until the test lets it go (a desktop that does not answer).
class FakeShortcutRegistrar final : public GlobalShortcutRegistrar {
 public:
  std::set<std::string> registered;
  std::set<std::string> taken_by_others;
  bool fail_queries = false;
  bool fail_unregister = false;
  Handler handler;

  // From now on register_chord waits until release_registrations.
  void hold_registrations() {
    std::lock_guard lock(hold_mutex_);
    held_ = true;
  }
  void release_registrations() {
    {
      std::lock_guard lock(hold_mutex_);
      held_ = false;
    }
    hold_changed_.notify_all();
  }
  // True once a registration is waiting in register_chord (false after `limit`).
  bool wait_for_held_registration(std::chrono::milliseconds limit) {
    std::unique_lock lock(hold_mutex_);
    // waiting_ rises inside register_chord before it blocks, and the notify there wakes this wait.
    return hold_changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
  }

  void set_handler(Handler h) override { handler = std::move(h); }
  std::expected<void, ShortcutRegistrationError> register_chord(const std::string& chord) override {
    {
      std::unique_lock lock(hold_mutex_);
      if (held_) {
        // Counting and notifying before blocking lets wait_for_held_registration see the blocked
        // call; the wait releases hold_mutex_ so release_registrations can clear held_.
        ++waiting_;
        hold_changed_.notify_all();
        hold_changed_.wait(lock, [this] { return !held_; });
        --waiting_;
      }
    }
    // Refusal is checked after any hold, so a held registration of a taken chord still fails once
    // released.
    if (taken_by_others.contains(chord))
      return std::unexpected(ShortcutRegistrationError{ShortcutRegistrationError::Kind::taken, chord + " is taken"});
    registered.insert(chord);
    return {};
  }
  std::expected<void, std::string> unregister_chord(const std::string& chord) override {
    if (fail_unregister) return std::unexpected("unregister failed");
    registered.erase(chord);
    return {};
  }
  std::expected<bool, std::string> is_registered(const std::string& chord) const override {
    if (fail_queries) return std::unexpected("query failed");
    return registered.contains(chord);
  }
  // Simulates the user pressing a chord.
  void press(const std::string& chord) const {
    // Only a registered chord with a handler set reaches the handler; any other press does
    // nothing.
    if (registered.contains(chord) && handler) handler(chord);
  }

 private:
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  bool held_ = false;
  int waiting_ = 0;
};

// An in-memory key; each operation can be made to fail with a message, as a locked or absent
// keyring does.
class FakeCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> secret;
  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure;
  std::optional<std::string> erase_failure;
  // Runs at the start of each erase: a test's way to change the world between two steps of its
  // caller.
  std::function<void()> before_erase;
  std::expected<std::optional<std::string>, std::string> read() override {
    if (read_failure) return std::unexpected(*read_failure);
    return secret;
  }
  std::expected<void, std::string> write(const std::string& value) override {
    if (write_failure) return std::unexpected(*write_failure);
    secret = value;
    return {};
  }
  std::expected<void, std::string> erase() override {
    // The hook runs before the failure check, so it fires even on an erase set to fail.
    if (before_erase) before_erase();
    if (erase_failure) return std::unexpected(*erase_failure);
    secret.reset();
    return {};
  }
};

class FakeHost final : public Host {
 public:
  FakeWindow window_double;
  RecordingPage page_double;
  FakeClipboard clipboard_double;
  FakeMainThread main_thread_double;
  FakeUrlOpener url_opener_double;
  FakeShortcutRegistrar shortcuts_double;
  FakeCredentialStore credentials_double;
  HostHandlers handlers;
  // Both roots fail unless a test assigns a path, while the executable path succeeds by default.
  std::expected<std::filesystem::path, std::string> data_root = std::unexpected("no data root");
  std::expected<std::filesystem::path, std::string> config_root = std::unexpected("no config root");
  std::expected<std::filesystem::path, std::string> executable = std::filesystem::path("/opt/zest/zest");
  std::optional<std::string> tray_failure;
  std::vector<TrayItem> tray_items;
  bool transparent = false;
  bool page_loading = false;
  bool quit_called = false;

  Window& window() override { return window_double; }
  PageChannel& page() override { return page_double; }
  Clipboard& clipboard() override { return clipboard_double; }
  MainThread& main_thread() override { return main_thread_double; }
  UrlOpener& url_opener() override { return url_opener_double; }
  GlobalShortcutRegistrar& shortcuts() override { return shortcuts_double; }
  CredentialStore& credentials() override { return credentials_double; }
  std::expected<std::filesystem::path, std::string> user_data_root() const override { return data_root; }
  std::expected<std::filesystem::path, std::string> user_config_root() const override { return config_root; }
  std::expected<std::filesystem::path, std::string> executable_path() const override { return executable; }
  void set_handlers(HostHandlers h) override { handlers = std::move(h); }
  void make_background_transparent() override { transparent = true; }
  std::expected<void, std::string> create_tray(const std::string&, const std::vector<TrayItem>& items) override {
    if (tray_failure) return std::unexpected(*tray_failure);
    tray_items = items;
    return {};
  }
  void set_tray_item_checked(std::string_view id, bool checked) override {
    // An unknown id changes nothing; a repeated id updates every item that has it.
    for (TrayItem& item : tray_items)
      if (item.id == id) item.checked = checked;
  }
  void load_page() override { page_loading = true; }
  void quit() override { quit_called = true; }
  // The page's answer waits until the test calls settle_done (or never, as a hung page).
  void settle_page(std::chrono::milliseconds limit, std::function<void()> done) override {
    // Only stored: the limit is recorded for the test to check, and done runs only when the test
    // calls settle_done itself.
    settle_limit = limit;
    settle_done = std::move(done);
  }
  std::optional<std::chrono::milliseconds> settle_limit;
  std::function<void()> settle_done;
};

}  // namespace zest::platform::fake
