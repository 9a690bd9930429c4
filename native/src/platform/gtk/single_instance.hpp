#pragma once
// One pad per data folder. The first process takes an exclusive flock on
// <folder>/instance.lock and listens on the Unix socket <folder>/instance.sock; a later launch
// finds the lock taken, connects, and sends its command line:
//
//   4-byte big-endian length N, then N bytes of JSON {"args": [...], "cwd": "..."}   (args without the program name)
//
// The primary answers the two bytes "OK" and the later launch exits. The lock dies with its
// process, so a crashed primary never blocks the next start; a stale socket file is replaced.
//
// The primary listens from the moment it holds the lock, on a thread of its own, so a later
// launch is answered at once even while set-up is slow (a database another program holds,
// say); what it hands over waits until the pad takes it.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zest::platform::gtk {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args)>;

  enum class Outcome {
    primary,     // this process runs the pad
    handed_off,  // the running pad has our command line; exit
    unlocked,    // automation only: another pad holds the lock, run anyway without listening
  };

  // Blocks for at most a few seconds while a starting primary gets ready to listen.
  static std::expected<std::pair<Outcome, std::unique_ptr<SingleInstance>>, std::string> acquire(
      const std::filesystem::path& folder, const std::vector<std::string>& args, bool may_run_unlocked);

  // Stops listening and removes the socket.
  ~SingleInstance();

  // From now on each later launch's arguments go to handler, first those that arrived before,
  // in order. The handler runs on the listening thread; it hands the work on.
  void deliver(Handler handler);
  // No handler is called after this returns.
  void stop();

 private:
  struct Impl;
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zest::platform::gtk
