#pragma once
// How the core talks to Zest Cloud, short of the wire itself: which origins it will talk to, how
// a path becomes a URL, how an HTTP answer becomes an error the page can act on, and the registry
// through which the page cancels a running request. All of it is pure or guarded by one mutex,
// so it is tested without a network.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zest::cloud {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The error of the generic request path (identity, compatibility, Live Send).
struct ServiceError {
  std::string code;
  std::string message;
  std::optional<std::uint16_t> status;
  friend bool operator==(const ServiceError&, const ServiceError&) = default;
};

// The error of the preference requests and of API key validation; it keeps the answer's body.
struct PreferenceError {
  std::string code;
  std::string message;
  std::optional<std::uint16_t> status;
  std::optional<Json> body;
  friend bool operator==(const PreferenceError&, const PreferenceError&) = default;
};

// What a failing command sends to the page: status, code, message (and body), in that order.
OrderedJson to_wire(const ServiceError& error);
OrderedJson to_wire(const PreferenceError& error);

// The origin as configured, if the policy accepts it: an absolute URL with a host, without
// credentials, query or fragment, and https unless the host is a loopback one.
std::expected<std::string, ServiceError> validated_origin(std::string_view configured);

// The service's domain: the host of the origin, lower-cased; empty when the policy refuses the
// origin, so nothing counts as being on it.
std::string service_domain(std::string_view origin);

// The origin (trailing "/" removed) followed by `path`, which must start with "/" and hold no
// "?", "#" or ".." segment.
std::expected<std::string, ServiceError> request_url(std::string_view origin, std::string_view path);

// Server text as it may be shown: control characters removed, at most 256 characters kept, and
// nothing that is blank or holds the key. Empty when it may not be shown.
std::optional<std::string> shown_server_text(std::string_view text, std::string_view api_key);

// A non-2xx answer of the generic path. The server's code and message are used only when they
// pass the format checks and do not carry the key.
ServiceError map_service_error(std::uint16_t status, std::string_view body, std::string_view api_key);

// A non-2xx answer of the preference requests or of a key validation.
PreferenceError map_preference_error(std::uint16_t status, const std::optional<Json>& body, std::string_view api_key);

// Whether the compact JSON text of `value` holds the key anywhere, even inside a longer string.
// A value that cannot be written out counts as holding it.
bool echoes_key(const Json& value, std::string_view api_key);

// A one-shot signal from the registry to the request waiting on it; the transfer polls it, so a
// cancellation stops the request at its next progress tick.
class CancellationToken {
 public:
  // Answers whether the request was still waiting for it.
  bool trigger();
  bool cancelled() const;
  // The request is done: a later trigger reaches nobody.
  void finish();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  bool finished_ = false;
};

class CancellationRegistry {
 public:
  // Ids whose cancellation arrived first are remembered up to this many; then the list starts over.
  static constexpr std::size_t kEarlyLimit = 1023;

  // A token for a request starting under `id`; it starts cancelled when the cancellation came
  // first. A second running request with the same id is refused.
  std::expected<std::shared_ptr<CancellationToken>, PreferenceError> register_request(const std::string& id);
  // The request holding `token` under `id` has ended, however it ended. A newer request that
  // took the id after a cancellation keeps it.
  void release(const std::string& id, const std::shared_ptr<CancellationToken>& token);
  // Whether the cancellation reached a waiting request (or was kept for one still to come).
  bool cancel(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CancellationToken>> active_;
  std::set<std::string> early_;
};

}  // namespace zest::cloud
