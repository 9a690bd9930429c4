/*
 * Test support for the cloud client. The PrintTo overloads make gtest print a ServiceError or
 * PreferenceError in the wire form the page receives. ScriptedServer listens on a loopback port
 * that the kernel picks, and a background thread takes one connection at a time: it reads the
 * request, records it and replies with one fixed byte string. A test builds that reply with
 * answer(), points the client at url() and reads requests() afterwards. Destroying the server
 * stops the thread by closing the listener, which makes its blocking accept fail.
 */
#pragma once
// A small HTTP server on loopback for the cloud client's tests: it answers each connection with
// what the test scripted, byte for byte, or never answers at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/zest_api.hpp"

namespace zest::cloud {

// Readable failures: the errors as the page would receive them.
inline void PrintTo(const ServiceError& error, std::ostream* out) {
  *out << to_wire(error).dump();
}
inline void PrintTo(const PreferenceError& error, std::ostream* out) {
  *out << to_wire(error).dump();
}

}  // namespace zest::cloud

namespace zest::cloud::test {

using namespace std::chrono_literals;

class ScriptedServer {
 public:
  // `answer` is written as is; an empty one means the server keeps the connection open and
  // says nothing until the test ends.
  explicit ScriptedServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads it back, so servers in
    // tests that run side by side never share a port.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters. stopping_ is set first, and the listener is then shut down and closed so a
  // blocked accept returns an error and serve() returns; without that, join would wait forever. A
  // connection held open by an empty answer ends through the stopping_ poll in serve().
  ~ScriptedServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url(const std::string& path = "/api/v1/zest/identity") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the lock, because serve() appends from its own thread.
  std::vector<std::string> requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Handles connections one after another: read the whole request, record it, answer or hold it
  // open, then close it.
  void serve() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Headers, then as much body as Content-Length says.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      if (const auto at = request.find("Content-Length: "); at != std::string::npos) {
        // 16 is the length of "Content-Length: "; stoul reads the digits and stops at the line's
        // "\r".
        const auto declared = std::stoul(request.substr(at + 16));
        const auto body_start = request.find("\r\n\r\n") + 4;
        while (request.size() - body_start < declared) {
          const auto got = ::recv(client, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          request.append(buffer, static_cast<std::size_t>(got));
        }
      }
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (answer_.empty()) {
        while (!stopping_) std::this_thread::sleep_for(10ms);
      } else {
        std::size_t sent = 0;
        while (sent < answer_.size()) {
          // MSG_NOSIGNAL turns a client that has already hung up into a failed send that ends the
          // loop, rather than a SIGPIPE that would kill the test process.
          const auto wrote = ::send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
          if (wrote <= 0) break;
          sent += static_cast<std::size_t>(wrote);
        }
      }
      ::close(client);
    }
  }

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Builds a complete reply. For example, answer("200 OK", "{}") yields the status line,
// Content-Type: application/json, Content-Length: 2, Connection: close, a blank line and the body.
// Because Content-Length is computed from the body, it always matches unless `extra` adds headers
// of its own; `extra` must end in "\r\n".
inline std::string answer(const std::string& status_line, const std::string& body, const std::string& extra = "",
                          const std::string& content_type = "application/json") {
  return "HTTP/1.1 " + status_line + "\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

}  // namespace zest::cloud::test
