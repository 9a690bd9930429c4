/*
 * Starts the Node reference service as a child process and drives its test routes. Child builds
 * the child's environment from this process's own plus overrides, spawns it with standard output
 * on a pipe, and on destruction sends SIGTERM and reaps it. ReferenceService makes a private data
 * folder, starts the server on port 0, and reads the real origin from its "listening on" line.
 * Every later call (create_account, set_snippets, knob, reset_knobs) is an HTTP request to that
 * origin and throws when the transport fails or the status is 300 or more.
 */
#pragma once
// The reference Zest Cloud service (cloud-service/, built by `make test-native`) as a child
// process: test mode, a free loopback port, a data folder of its own. Its test routes make
// accounts and set knobs that change how one route answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/http_client.hpp"

// The process environment, read when building the child's.
extern char** environ;

namespace zest::cloud::test {

// Needs ZEST_CLOUD_SERVICE_DIR and a built dist/src/server.js under it; throws with a hint
// otherwise.
inline std::filesystem::path service_dir() {
  const char* dir = std::getenv("ZEST_CLOUD_SERVICE_DIR");
  if (dir == nullptr) throw std::runtime_error("ZEST_CLOUD_SERVICE_DIR is not set (ctest sets it)");
  const std::filesystem::path path(dir);
  if (!std::filesystem::exists(path / "dist/src/server.js"))
    throw std::runtime_error(path.string() + "/dist is missing: build the service (make test-native does)");
  return path;
}

// A child with `extra` added to this process's environment and its standard output on a pipe.
class Child {
 public:
  // Entries whose name appears in `extra` are left out so that an override replaces the inherited
  // value instead of duplicating it; the extras are then appended.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (!extra.contains(text.substr(0, text.find('=')))) env_text.push_back(text);
    }
    for (const auto& [name, value] : extra) env_text.push_back(name + "=" + value);
    // The char* pointers point into env_text and args, so neither vector may change size after
    // this; each pointer list ends with the nullptr that exec needs.
    std::vector<char*> env_ptrs;
    env_ptrs.reserve(env_text.size() + 1);
    for (auto& text : env_text) env_ptrs.push_back(text.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    arg_ptrs.reserve(args.size() + 1);
    for (auto& arg : args) arg_ptrs.push_back(arg.data());
    arg_ptrs.push_back(nullptr);

    std::array<int, 2> out{};
    // O_CLOEXEC keeps both ends out of other children; dup2 in the child gives it a fresh stdout,
    // which does not have that flag.
    if (pipe2(out.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawnp searches PATH for args[0], so "node" need not be a full path.
    const int spawned = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed so that read() sees end of file once the child
    // exits.
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("could not start " + args[0]);
    }
    out_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      // SIGTERM and then a blocking waitpid, so no zombie is left.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads standard output until `pattern` matches what came so far; its first group.
  std::string wait_for(const std::regex& pattern, std::chrono::seconds limit) {
    // The whole accumulated output is searched again after each chunk, so a match split across
    // reads is still found. The pattern needs a capture group, since group 1 is returned.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::smatch match;
    while (!std::regex_search(output_, match, pattern)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waiting{.fd = out_, .events = POLLIN, .revents = 0};
      // Polls only for the time left before the deadline; a timeout or poll error throws with
      // everything the child has printed.
      if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
        throw std::runtime_error("timed out; the child said: " + output_);
      std::array<char, 4096> chunk{};
      const ssize_t got = read(out_, chunk.data(), chunk.size());
      // End of file or a read error means the child stopped writing before the pattern appeared.
      if (got <= 0) throw std::runtime_error("the child ended; it said: " + output_);
      output_.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return match[1].str();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

class ReferenceService {
 public:
  // `settings` are the service's own variables (TLS_CERT, MINIMUM_VERSION…).
  explicit ReferenceService(std::map<std::string, std::string> settings = {})
      : data_(std::filesystem::temp_directory_path() /
              ("zest-cloud-" + std::to_string(getpid()) + "-" + std::to_string(next_id()))),
        env_(with_defaults(std::move(settings), data_)),
        server_({"node", (service_dir() / "dist/src/server.js").string(), "--test-mode"}, env_) {
    // The port is chosen at startup, so the origin is known only from this log line; waits up to
    // 30 s.
    origin_ = server_.wait_for(std::regex(R"(listening on (\S+))"), std::chrono::seconds(30));
  }
  ReferenceService(const ReferenceService&) = delete;
  ReferenceService& operator=(const ReferenceService&) = delete;
  ~ReferenceService() {
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  const std::string& origin() const { return origin_; }

  struct Account {
    std::string zest_id;
    std::string api_key;
  };
  Account create_account(const std::string& name) const {
    // Parses the test route's answer; at() throws if zestId or apiKey is missing.
    const Json made = Json::parse(send("POST", "/__test/accounts", Json{{"name", name}}));
    return {made.at("zestId").get<std::string>(), made.at("apiKey").get<std::string>()};
  }

  // Replaces the account's snippet library.
  void set_snippets(const std::string& zest_id, const Json& snippets) const {
    send("PUT", "/__test/accounts/" + zest_id + "/snippets", snippets);
  }

  // Makes `route` ("GET /api/v1/zest/identity") answer as `knob` says, until reset.
  void knob(const std::string& route, Json knob) const {
    // `knob` is a copy, so adding the route name does not touch the caller's Json.
    knob["route"] = route;
    send("POST", "/__test/knobs", knob);
  }
  void reset_knobs() const { send("DELETE", "/__test/knobs", std::nullopt); }

 private:
  // Counts from 1 across every ReferenceService in the process.
  static int next_id() {
    static int id = 0;
    return ++id;
  }
  static std::map<std::string, std::string> with_defaults(std::map<std::string, std::string> settings,
                                                          const std::filesystem::path& data) {
    std::filesystem::create_directories(data);
    // PORT 0 lets the system choose a free port. These three values override any the caller
    // passed.
    settings["PORT"] = "0";
    settings["CLOUD_DATA"] = data.string();
    settings["LOG"] = "0";
    return settings;
  }
  std::string send(const std::string& method, const std::string& path, std::optional<Json> body) const {
    // The knobs are set over plain loopback HTTP or over the service's own TLS, which this
    // client trusts when it serves a test certificate.
    HttpClientOptions options;
    if (const auto cert = env_.find("TLS_CERT"); cert != env_.end()) options.ca_file = cert->second;
    const HttpClient http(this_build(), options);
    const auto answer = http.send({.method = method, .url = origin_ + path, .json = std::move(body)});
    if (!answer || answer->status >= 300)
      throw std::runtime_error("the service refused " + path + ": " + (answer ? answer->body : answer.error().text));
    return answer->body;
  }

  std::filesystem::path data_;
  std::map<std::string, std::string> env_;
  Child server_;
  std::string origin_;
};

}  // namespace zest::cloud::test
