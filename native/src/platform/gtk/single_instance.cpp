/*
 * Keeps one pad running per folder. The first launch takes an exclusive flock on instance.lock and
 * listens on instance.sock; a later launch sends it a length-prefixed JSON message of its
 * arguments and working directory instead of starting. The primary's serving thread reads each
 * message, answers OK and passes the args to the handler, queuing them until deliver sets one;
 * stop wakes that thread through a pipe and joins it.
 */
#include "platform/gtk/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace zest::platform::gtk {

namespace {

using namespace std::chrono_literals;
// Total time a later launch spends retrying the lock and the hand-off; kRetryPause is the sleep
// between attempts.
constexpr auto kHandOffPatience = 5s;
constexpr auto kRetryPause = 50ms;
// A later launch that connects and then says nothing must not hold the door for long.
constexpr timeval kPeerPatience{2, 0};
// Largest body a primary reads, 1 MiB; a larger length prefix is dropped before anything is
// allocated.
constexpr std::uint32_t kMaxMessage = 1 << 20;
// A launch that sent its message just before the deadline still gives the primary this long.
constexpr auto kMinAnswerWait = 100ms;

// Owns one descriptor and closes it; move-only, and a moved-from Fd holds -1 and closes nothing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text() {
  return std::strerror(errno);
}

// Loops because send may take only part of the buffer; EINTR retries, an error or a zero-byte send
// fails. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Peer closing (recv returns 0), an error or an SO_RCVTIMEO timeout all fail the whole read.
bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The path and its terminating NUL must fit sun_path; a longer path yields no address.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

enum class HandOff {
  not_taken,   // nobody took the whole message: asking again cannot deliver it twice
  answered,    // the primary has our command line
  unanswered,  // the primary has the whole message but said nothing by the deadline
};

// Hands our command line to the primary. Once the whole message is sent it is never sent again:
// a primary still busy with another peer reads it later and hands it on then, so a second copy
// would run the launch twice. The answer is awaited until the hand-off's deadline instead.
HandOff hand_off(const std::filesystem::path& socket_path, const std::string& message,
                 std::chrono::steady_clock::time_point deadline) {
  const auto address = socket_address(socket_path);
  if (!address) return HandOff::not_taken;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return HandOff::not_taken;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
    return HandOff::not_taken;
  // Length first, as four big-endian bytes: a 300-byte message sends 0, 0, 1, 44.
  const auto size = static_cast<std::uint32_t>(message.size());
  const std::array<char, 4> header{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                   static_cast<char>(size >> 8), static_cast<char>(size)};
  if (!write_all(fd.get(), header.data(), header.size()) || !write_all(fd.get(), message.data(), message.size()))
    return HandOff::not_taken;
  // Waits until the deadline, but never less than kMinAnswerWait: a deadline already past still
  // gives 100 ms.
  const auto left =
      std::max(std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
               std::chrono::microseconds(kMinAnswerWait));
  const timeval patience{static_cast<time_t>(left.count() / 1'000'000),
                         static_cast<suseconds_t>(left.count() % 1'000'000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  std::array<char, 2> answer{};
  // A timeout or short read here means the whole message was sent, so the result is unanswered,
  // never not_taken.
  const bool ok = read_all(fd.get(), answer.data(), answer.size()) && answer[0] == 'O' && answer[1] == 'K';
  return ok ? HandOff::answered : HandOff::unanswered;
}

// A later launch's message, or nothing when it was cut short or malformed.
std::optional<std::vector<std::string>> receive(int connection) {
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &kPeerPatience, sizeof(kPeerPatience));
  std::array<unsigned char, 4> header{};
  if (!read_all(connection, reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                             (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  if (size > kMaxMessage) return std::nullopt;
  std::string message(size, '\0');
  if (!read_all(connection, message.data(), size)) return std::nullopt;
  // OK goes out once the body is in, before parsing, so a sender is answered even when its JSON is
  // then dropped.
  write_all(connection, "OK", 2);

  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  // Only the args array is used; cwd is not read, and non-string entries are skipped.
  if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array()) return std::nullopt;
  std::vector<std::string> args;
  for (const auto& arg : parsed["args"])
    if (arg.is_string()) args.push_back(arg.get<std::string>());
  return args;
}

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string{} : cwd.string();
}

}  // namespace

// lock holds the flock for the primary's lifetime; the wake pipe lets stop end serve's poll. mutex
// guards handler, waiting and stopped, shared by the serving thread and the caller.
struct SingleInstance::Impl {
  Fd lock;
  std::filesystem::path socket_path;
  Fd listener;
  Fd wake_read;
  Fd wake_write;
  std::thread thread;

  std::mutex mutex;
  Handler handler;
  std::deque<std::vector<std::string>> waiting;
  bool stopped = false;

  ~Impl() { stop(); }

  // A pad that cannot listen still works; later launches then say it does not answer.
  void start_listening() {
    std::error_code ec;
    std::filesystem::remove(socket_path, ec);  // left by a primary that died
    const auto address = socket_address(socket_path);
    if (!address) return;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(fd.get(), 16) != 0)
      return;
    ::chmod(socket_path.c_str(), 0600);
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return;
    listener = std::move(fd);
    wake_read = Fd(pipe_fds[0]);
    wake_write = Fd(pipe_fds[1]);
    // Started last, once listener and the pipe are set, since serve reads both.
    thread = std::thread([this] { serve(); });
  }

  void serve() {
    for (;;) {
      // Blocks until a peer connects or stop writes to the pipe; a wake-up ends the loop before
      // any pending connection is taken.
      std::array<pollfd, 2> watched{{{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}}};
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if (watched[0].revents == 0) continue;
      Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.get() < 0) continue;
      // Peers are served one at a time on this thread: one that stalls holds the rest until
      // kPeerPatience ends its reads.
      if (auto args = receive(connection.get())) hand_on(std::move(*args));
    }
  }

  // Runs the handler on the serving thread, under the mutex; with no handler yet, the args wait in
  // arrival order.
  void hand_on(std::vector<std::string> args) {
    std::lock_guard guard(mutex);
    if (stopped) return;
    if (handler)
      handler(std::move(args));
    else
      waiting.push_back(std::move(args));
  }

  // Waiting launches go to the new handler in arrival order under the mutex, so one arriving
  // meanwhile waits behind them.
  void deliver(Handler next) {
    std::lock_guard guard(mutex);
    if (stopped) return;
    handler = std::move(next);
    while (!waiting.empty()) {
      handler(std::move(waiting.front()));
      waiting.pop_front();
    }
  }

  // The socket file is removed only after the thread has joined. A second call, as from ~Impl
  // after stop, finds nothing to join or close.
  void stop() {
    if (thread.joinable()) {
      const char wake = 1;
      (void)!::write(wake_write.get(), &wake, 1);
      thread.join();
    }
    if (listener.get() >= 0) {
      listener = Fd();
      std::error_code ec;
      std::filesystem::remove(socket_path, ec);
    }
    std::lock_guard guard(mutex);
    stopped = true;
    handler = {};
    waiting.clear();
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

// Returns primary with a live SingleInstance; unlocked, with none, when the lock is held and
// may_run_unlocked is set; handed_off once the primary answered; otherwise an error.
std::expected<std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>>, std::string> SingleInstance::acquire(
    const std::filesystem::path& folder, const std::vector<std::string>& args, bool may_run_unlocked) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected("Could not create the single-instance folder " + folder.string() + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);

  const auto lock_path = folder / "instance.lock";
  // Exclusion comes from flock on this file, which the kernel releases when the descriptor closes,
  // including when the process dies.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return std::unexpected("Could not open " + lock_path.string() + ": " + errno_text());

  auto impl = std::make_unique<Impl>();
  impl->socket_path = folder / "instance.sock";
  const std::string message = nlohmann::json{{"args", args}, {"cwd", current_directory()}}.dump();
  const auto deadline = std::chrono::steady_clock::now() + kHandOffPatience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      impl->lock = std::move(lock);
      impl->start_listening();
      return std::pair{Outcome::primary, std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)))};
    }
    if (may_run_unlocked) return std::pair{Outcome::unlocked, std::unique_ptr<SingleInstance>{}};
    // The primary may be between taking the lock and listening: retry for a while.
    const HandOff handed = hand_off(impl->socket_path, message, deadline);
    if (handed == HandOff::answered) return std::pair{Outcome::handed_off, std::unique_ptr<SingleInstance>{}};
    // A refused connection, as before the primary listens, loops again after kRetryPause until the
    // deadline passes.
    if (handed == HandOff::unanswered || std::chrono::steady_clock::now() > deadline)
      return std::unexpected("another Zest holds " + lock_path.string() + " but does not answer on " +
                             impl->socket_path.string());
    std::this_thread::sleep_for(kRetryPause);
  }
}

void SingleInstance::deliver(Handler handler) {
  impl_->deliver(std::move(handler));
}

void SingleInstance::stop() {
  impl_->stop();
}

}  // namespace zest::platform::gtk
