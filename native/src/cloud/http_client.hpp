#pragma once
// The one HTTP client every cloud request goes through: libcurl with the system's CA store and
// verification on, an 8 s limit for the whole exchange, no redirects (one could carry the bearer
// key to another host), a cap on the answer's size, and the headers every request carries.
// `send` blocks, so it runs on a worker thread, never on the main one.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/zest_api.hpp"

namespace zest::cloud {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as "Authorization: Bearer <key>" when set.
  std::optional<std::string> bearer;
  // Sent as compact JSON with "Content-Type: application/json" when set.
  std::optional<Json> json;
  // Polled while the exchange runs; a trigger stops it.
  std::shared_ptr<CancellationToken> cancellation;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
};

struct TransportError {
  enum class Kind { timeout, cancelled, too_large, failed };
  Kind kind = Kind::failed;
  // libcurl's own words, for the messages that append them.
  std::string text;
  // The answer's status when its headers had arrived (an answer over the cap).
  std::optional<std::uint16_t> status;
};

struct HttpClientOptions {
  std::chrono::milliseconds limit{8000};
  std::size_t max_body = std::size_t{2} * 1024 * 1024;
  // A CA bundle to trust instead of the system's (tests that serve their own certificate).
  std::optional<std::string> ca_file;
};

// The platform this build runs on, as the service's compatibility answers need it.
struct PlatformHeaders {
  std::string version;
  std::string platform;
  std::string os;
  std::string arch;
};
PlatformHeaders this_build();

class HttpClient {
 public:
  explicit HttpClient(PlatformHeaders headers = this_build(), HttpClientOptions options = {});
  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;
  const PlatformHeaders& headers() const { return headers_; }

 private:
  PlatformHeaders headers_;
  HttpClientOptions options_;
};

}  // namespace zest::cloud
