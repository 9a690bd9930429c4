#include "platform/gtk/single_instance.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

namespace zest::platform::gtk {

namespace {

using namespace std::chrono_literals;
constexpr auto kHandOffPatience = 5s;
constexpr auto kRetryPause = 50ms;
constexpr std::uint32_t kMaxMessage = 1 << 20;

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

// Hands our command line to the primary. False when nobody answered.
bool hand_off(const std::filesystem::path& socket_path, const std::string& message) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
  timeval timeout{2, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const std::uint32_t size = static_cast<std::uint32_t>(message.size());
  const std::array<char, 4> header{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                   static_cast<char>(size >> 8), static_cast<char>(size)};
  if (!write_all(fd.get(), header.data(), header.size()) || !write_all(fd.get(), message.data(), message.size()))
    return false;
  std::array<char, 2> answer{};
  std::size_t got = 0;
  while (got < answer.size()) {
    const ssize_t n = ::recv(fd.get(), answer.data() + got, answer.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return answer[0] == 'O' && answer[1] == 'K';
}

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string{} : cwd.string();
}

}  // namespace

struct SingleInstance::Impl {
  Fd lock;
  std::filesystem::path socket_path;
  GSocketService* service = nullptr;
  Handler handler;

  ~Impl() {
    if (service) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
      std::error_code ec;
      std::filesystem::remove(socket_path, ec);
    }
  }

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    GSocket* socket = g_socket_connection_get_socket(connection);
    g_socket_set_timeout(socket, 2);  // a stuck client must not freeze the pad for long
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    std::array<unsigned char, 4> header{};
    gsize read = 0;
    if (!g_input_stream_read_all(in, header.data(), header.size(), &read, nullptr, nullptr) || read != header.size())
      return TRUE;
    const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size > kMaxMessage) return TRUE;
    std::string message(size, '\0');
    if (!g_input_stream_read_all(in, message.data(), size, &read, nullptr, nullptr) || read != size) return TRUE;
    g_output_stream_write_all(out, "OK", 2, nullptr, nullptr, nullptr);

    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array()) return TRUE;
    std::vector<std::string> args;
    for (const auto& arg : parsed["args"])
      if (arg.is_string()) args.push_back(arg.get<std::string>());
    if (impl->handler) impl->handler(std::move(args));
    return TRUE;
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

std::expected<std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>>, std::string>
SingleInstance::acquire(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        bool may_run_unlocked) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Could not create " + folder.string() + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);

  const auto lock_path = folder / "instance.lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return std::unexpected("Could not open " + lock_path.string() + ": " + std::strerror(errno));

  auto impl = std::make_unique<Impl>();
  impl->socket_path = folder / "instance.sock";
  const std::string message = nlohmann::json{{"args", args}, {"cwd", current_directory()}}.dump();
  const auto deadline = std::chrono::steady_clock::now() + kHandOffPatience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      impl->lock = std::move(lock);
      return std::pair{Outcome::primary, std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)))};
    }
    if (may_run_unlocked) return std::pair{Outcome::unlocked, std::unique_ptr<SingleInstance>{}};
    // The primary may be between taking the lock and listening: retry for a while.
    if (hand_off(impl->socket_path, message)) return std::pair{Outcome::handed_off, std::unique_ptr<SingleInstance>{}};
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected("another Zest holds " + lock_path.string() + " but does not answer on " +
                             impl->socket_path.string());
    std::this_thread::sleep_for(kRetryPause);
  }
}

std::expected<void, std::string> SingleInstance::listen(Handler handler) {
  impl_->handler = std::move(handler);
  std::error_code ec;
  std::filesystem::remove(impl_->socket_path, ec);  // left by a primary that died
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(impl_->socket_path.c_str());
  GError* error = nullptr;
  const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!added) {
    std::string message = "Could not listen on " + impl_->socket_path.string() + ": " + error->message;
    g_error_free(error);
    g_object_unref(service);
    return std::unexpected(message);
  }
  ::chmod(impl_->socket_path.c_str(), 0600);
  g_signal_connect(service, "incoming", G_CALLBACK(&Impl::on_incoming), impl_.get());
  g_socket_service_start(service);
  impl_->service = service;
  return {};
}

}  // namespace zest::platform::gtk
