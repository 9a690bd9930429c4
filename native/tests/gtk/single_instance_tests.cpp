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
#include <future>
#include <mutex>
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

TEST(SingleInstanceTest, ASocketLeftByADeadPrimaryIsReplaced) {
  TempFolder folder;
  {
    std::ofstream(folder.path() / "instance.sock") << "stale";
  }
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  Received received;
  primary->second->deliver(received.handler());
  auto later = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->first, Outcome::handed_off);
  ASSERT_TRUE(received.wait_for(1));
}

TEST(SingleInstanceTest, AMalformedOrSilentPeerDoesNotBlockTheNextLaunch) {
  TempFolder folder;
  auto primary = SingleInstance::acquire(folder.path(), {}, false);
  ASSERT_TRUE(primary) << primary.error();
  Received received;
  primary->second->deliver(received.handler());

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder.path() / "instance.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int garbage = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(garbage, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const char bad[] = "\0\0\0\4nope";
  ASSERT_EQ(::send(garbage, bad, sizeof bad - 1, 0), static_cast<ssize_t>(sizeof bad - 1));
  ::close(garbage);

  auto later = SingleInstance::acquire(folder.path(), {"--action", "toggle"}, false);
  ASSERT_TRUE(later) << later.error();
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches, (std::vector<std::vector<std::string>>{{"--action", "toggle"}}));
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
