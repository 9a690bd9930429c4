// The single-instance hand-off over a real Unix socket and flock, in one process: flock locks
// belong to an open file, so a second acquire here behaves as a second launch would.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/single_instance.hpp"

namespace zest::platform::gtk {
namespace {

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zest-instance-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Collects what the primary hands on, from its listening thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<std::string>> launches;

  SingleInstance::Handler handler() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(args));
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 5s, [&] { return launches.size() >= count; });
  }
};

TEST(SingleInstanceTest, TheFirstLaunchRunsAndALaterOneHandsItsArgumentsOver) {
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  ASSERT_EQ(primary->first, Outcome::primary);
  Received received;
  primary->second->deliver(received.handler());

  auto later = SingleInstance::acquire(folder.path(), {"--action", "pinned", "two words"}, false);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->first, Outcome::handed_off);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches[0], (std::vector<std::string>{"--action", "pinned", "two words"}));
}

// A slow set-up (a database another program holds) must not make later launches give up: they
// are answered at once and their command lines wait, in order, until the pad takes them.
TEST(SingleInstanceTest, LaunchesDuringSetUpAreAnsweredAtOnceAndKeptInOrder) {
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();

  for (const char* action : {"toggle", "transparent", "pinned"}) {
    const auto started = std::chrono::steady_clock::now();
    auto later = SingleInstance::acquire(folder.path(), {"--action", action}, false);
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->first, Outcome::handed_off);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "the hand-off waited for set-up";
  }

  Received received;
  primary->second->deliver(received.handler());
  ASSERT_TRUE(received.wait_for(3));
  EXPECT_EQ(received.launches, (std::vector<std::vector<std::string>>{
                                   {"--action", "toggle"}, {"--action", "transparent"}, {"--action", "pinned"}}));
}

TEST(SingleInstanceTest, NothingIsHandedOnAfterStop) {
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  Received received;
  primary->second->deliver(received.handler());
  primary->second->stop();
  // The lock is still held, so a later launch finds nobody answering and says so.
  auto later = SingleInstance::acquire(folder.path(), {"--action", "toggle"}, false);
  ASSERT_FALSE(later);
  EXPECT_NE(later.error().find("does not answer"), std::string::npos) << later.error();
  EXPECT_TRUE(received.launches.empty());
}

sockaddr_un address_of(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whatever a dead primary, or anything else, left at the socket path gives way to the new one.
TEST(SingleInstanceTest, WhateverLiesAtTheSocketPathIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& socket_path, const std::filesystem::path& elsewhere)> leave;
  };
  const std::vector<Case> cases = {
      {"a file", [](const auto& socket_path, const auto&) { std::ofstream(socket_path) << "stale"; }},
      {"an empty folder", [](const auto& socket_path, const auto&) { std::filesystem::create_directory(socket_path); }},
      {"a link to a file elsewhere",
       [](const auto& socket_path, const auto& elsewhere) {
         std::ofstream(elsewhere) << "keep me";
         std::filesystem::create_symlink(elsewhere, socket_path);
       }},
      {"the socket of a primary that died",
       [](const auto& socket_path, const auto&) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const sockaddr_un address = address_of(socket_path);
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
         ASSERT_EQ(::listen(fd, 1), 0);
         ::close(fd);  // the file stays, and nobody listens on it
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto elsewhere = folder.path() / "elsewhere";
    c.leave(folder.path() / "instance.sock", elsewhere);
    auto primary = SingleInstance::acquire(folder.path(), {}, false);
    ASSERT_TRUE(primary) << primary.error();
    ASSERT_EQ(primary->first, Outcome::primary);
    Received received;
    primary->second->deliver(received.handler());
    auto later = SingleInstance::acquire(folder.path(), {"--action", "toggle"}, false);
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->first, Outcome::handed_off);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.launches, (std::vector<std::vector<std::string>>{{"--action", "toggle"}}));
    if (std::filesystem::exists(elsewhere)) {
      std::ifstream kept(elsewhere);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    }
  }
}

// A peer that is not a later launch (it says nothing, or not the hand-off) is dropped without
// an answer or a delivery, and the next real launch is handed over as usual.
TEST(SingleInstanceTest, APeerThatSendsNothingOrGarbageIsDroppedAndTheNextLaunchHandsOver) {
  using namespace std::string_literals;
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  Received received;
  primary->second->deliver(received.handler());
  const sockaddr_un address = address_of(folder.path() / "instance.sock");

  struct Case {
    const char* what;
    std::string bytes;
    bool stays = false;  // keeps the connection open until the next launch has handed over
  };
  const std::vector<Case> cases = {
      {"connects and leaves", ""},
      {"connects and says nothing", "", true},
      {"half a length", "\0\0"s},
      {"a length and no message", "\0\0\0\4"s},
      {"a length and no message, and waits", "\0\0\0\4"s, true},
      {"a length past the limit", "\x7f\xff\xff\xff"s},
      {"a message that is not JSON", "\0\0\0\4nope"s},
      {"JSON without args", "\0\0\0\2{}"s},
      {"args that are not a list", "\0\0\0\x0c{\"args\":\"x\"}"s},
  };
  std::size_t handed_over = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    if (!c.bytes.empty()) {
      ASSERT_EQ(::send(peer, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    }
    if (!c.stays) ::close(peer);

    auto later = SingleInstance::acquire(folder.path(), {"--action", c.what}, false);
    if (c.stays) ::close(peer);
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->first, Outcome::handed_off);
    ASSERT_TRUE(received.wait_for(++handed_over));
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.launches.back(), (std::vector<std::string>{"--action", c.what}));
  }
  // Each launch arrived once: a launch that had to ask again was not delivered twice.
  std::lock_guard lock(received.mutex);
  EXPECT_EQ(received.launches.size(), cases.size());
}

// The first pad has quit, so the next launch runs the pad itself, and a launch after that hands
// over to it.
TEST(SingleInstanceTest, WhenTheFirstPadIsGoneTheNextLaunchRunsThePad) {
  TempFolder folder;
  {
    auto first = SingleInstance::acquire(folder.path(), {}, false);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->first, Outcome::primary);
  }
  auto second = SingleInstance::acquire(folder.path(), {"--action", "toggle"}, false);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->first, Outcome::primary);
  Received received;
  second->second->deliver(received.handler());
  auto third = SingleInstance::acquire(folder.path(), {"--action", "pinned"}, false);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->first, Outcome::handed_off);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches, (std::vector<std::vector<std::string>>{{"--action", "pinned"}}));
}

TEST(SingleInstanceTest, AutomationRunsBesideAPrimaryWithoutHandingOff) {
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  auto automated = SingleInstance::acquire(folder.path(), {}, true);
  ASSERT_TRUE(automated) << automated.error();
  EXPECT_EQ(automated->first, Outcome::unlocked);
}

TEST(SingleInstanceTest, AFolderThatCannotBeMadeIsReportedAsTheInstanceFolder) {
  TempFolder folder;
  {
    std::ofstream(folder.path() / "file") << "x";
  }
  auto refused = SingleInstance::acquire(folder.path() / "file" / "inside", {}, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not create the single-instance folder ")) << refused.error();
}

}  // namespace
}  // namespace zest::platform::gtk
