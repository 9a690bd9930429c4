#pragma once
// The account's preference record on the service: read it, or write it under a precondition
// (create, or match the revision being replaced). Both requests can be cancelled by their id.
#include <expected>
#include <memory>
#include <string>

#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::cloud {

inline constexpr const char* kPreferencesRoute = "/api/v1/zest/preferences";

// A success body as the page reads it: unwrapped from `data` and from a `preferences` envelope
// that carries the revision outside, with a numeric revision as its decimal text and
// `updated_at` as `updatedAt`.
Json normalize_preference_body(Json body);

class PreferenceRequests {
 public:
  PreferenceRequests(std::string origin, const HttpClient& http, KeyReader read_key,
                     CancellationRegistry& cancellation);

  // {ok: true, preferences: <record or null>}; null when the account has none (404).
  std::expected<OrderedJson, PreferenceError> get(const std::string& request_id) const;
  // {ok: true, preferences: <the stored record>}.
  std::expected<OrderedJson, PreferenceError> put(const std::string& request_id, const Json& write_request) const;

 private:
  std::expected<OrderedJson, PreferenceError> send(const std::string& request_id, const char* method,
                                                   const std::optional<Json>& body) const;

  std::string origin_;
  const HttpClient& http_;
  KeyReader read_key_;
  CancellationRegistry& cancellation_;
};

}  // namespace zest::cloud
