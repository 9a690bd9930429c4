#pragma once
// The generic request path of Zest Cloud (identity, compatibility, Live Send): an authenticated
// request under "/api/v1/zest" whose answer is JSON that never carries the key, or an error the
// page can show.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "cloud/zest_api.hpp"

namespace zest::cloud {

// Reads the stored key: nullopt when none is stored, an error when the store cannot be read.
using KeyReader = std::function<std::expected<std::optional<std::string>, std::string>()>;

class ZestRequests {
 public:
  ZestRequests(std::string origin, const HttpClient& http, KeyReader read_key);

  // `route` starts with "/" and is taken below "/api/v1/zest". A 204 answers an empty object.
  std::expected<Json, ServiceError> authenticated(std::string_view method, std::string_view route,
                                                  const std::optional<Json>& body = std::nullopt,
                                                  std::shared_ptr<CancellationToken> cancellation = nullptr) const;

  // The checks every success answer of the generic path passes: JSON (declared and parsed) that
  // does not carry the key. `key` may be empty for a request made without one.
  static std::expected<Json, ServiceError> read_success(const HttpResponse& response, std::string_view key);
  // A transport failure as the generic path reports it.
  static ServiceError transport_error(const TransportError& error);

  // The stored key, or the error every keyed request fails with when there is none to send.
  std::expected<std::string, ServiceError> key() const;

  const std::string& origin() const { return origin_; }
  const HttpClient& http() const { return http_; }

 private:
  std::string origin_;
  const HttpClient& http_;
  KeyReader read_key_;
};

}  // namespace zest::cloud
