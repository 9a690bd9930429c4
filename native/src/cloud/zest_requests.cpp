/*
 * Sends authenticated Zest requests and checks what comes back. A route becomes a URL under the
 * configured origin, the stored key is sent as the bearer token, and the answer is judged by its
 * status. Transport failures, server errors and bad answers all become ServiceError values. A 2xx
 * answer must declare JSON, parse without repeated member names and not echo the key.
 */
#include "cloud/zest_requests.hpp"

#include "cloud/ascii.hpp"

#include <set>
#include <utility>
#include <vector>

namespace zest::cloud {
namespace {

ServiceError invalid_response(std::optional<std::uint16_t> status) {
  return ServiceError{"invalid_response", "Invalid Zest response", status};
}

// "application/json" or a "+json" type, with or without parameters.
bool declares_json(std::string_view content_type) {
  // Parameters and case are ignored: "Application/JSON; charset=utf-8" and
  // "application/problem+json" pass, "text/json" does not.
  const std::string lower = ascii_lower(ascii_trimmed(content_type.substr(0, content_type.find(';'))));
  return lower == "application/json" || (lower.starts_with("application/") && lower.ends_with("+json"));
}

// An object that names a member twice is ambiguous: it is read as null, so the shape check that
// reaches it fails instead of picking one of the values.
Json parse_without_repeats(std::string_view text) {
  // There is one set of seen names per open object, so the same name at different depths, as in
  // {"a":{"a":1}}, is not a repeat.
  std::vector<std::set<std::string>> open;
  std::vector<bool> repeated;
  return Json::parse(
      text,
      [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
          case Json::parse_event_t::object_start:
            open.emplace_back();
            repeated.push_back(false);
            break;
          case Json::parse_event_t::key:
            if (!open.back().insert(parsed.get<std::string>()).second) repeated.back() = true;
            break;
          case Json::parse_event_t::object_end:
            if (repeated.back()) parsed = nullptr;
            open.pop_back();
            repeated.pop_back();
            break;
          default: break;
        }
        // Returning true keeps every value. With exceptions off, a syntax error still makes the
        // whole result discarded.
        return true;
      },
      false);
}

}  // namespace

ZestRequests::ZestRequests(std::string origin, const HttpClient& http, KeyReader read_key)
    : origin_(std::move(origin)), http_(http), read_key_(std::move(read_key)) {}

ServiceError ZestRequests::transport_error(const TransportError& error) {
  switch (error.kind) {
    case TransportError::Kind::timeout: return ServiceError{"retryable", "The Zest request timed out", std::nullopt};
    case TransportError::Kind::cancelled:
      return ServiceError{"retryable", "The Zest request was cancelled", std::nullopt};
    // An oversized answer counts as invalid, not retryable. A plain failure falls through to the
    // generic retryable error below.
    case TransportError::Kind::too_large:
      return ServiceError{"invalid_response", "The Zest response is too large", std::nullopt};
    case TransportError::Kind::failed: break;
  }
  return ServiceError{"retryable", "The Zest request failed", std::nullopt};
}

std::expected<Json, ServiceError> ZestRequests::read_success(const HttpResponse& response, std::string_view key) {
  // A 204 has no body, so neither the content type nor a key echo is checked.
  if (response.status == 204) return Json::object();
  if (!declares_json(response.content_type)) return std::unexpected(invalid_response(response.status));
  Json parsed = parse_without_repeats(response.body);
  if (parsed.is_discarded()) return std::unexpected(invalid_response(response.status));
  // The key check runs on the parsed value. Unlike the other invalid answers, this error carries
  // no status.
  if (echoes_key(parsed, key))
    return std::unexpected(
        ServiceError{"invalid_response", "The Zest response contained forbidden credential data", std::nullopt});
  return parsed;
}

std::expected<Json, ServiceError> ZestRequests::authenticated(std::string_view method, std::string_view route,
                                                              const std::optional<Json>& body,
                                                              std::shared_ptr<CancellationToken> cancellation) const {
  // The URL is built before the key is read, so a refused origin or route reports a configuration
  // error even when no key is stored.
  auto url = request_url(origin_, "/api/v1/zest" + std::string(route));
  if (!url) return std::unexpected(url.error());
  const auto key = this->key();
  if (!key) return std::unexpected(key.error());

  const auto response = http_.send(HttpRequest{.method = std::string(method),
                                               .url = std::move(*url),
                                               .bearer = *key,
                                               .json = body,
                                               .cancellation = std::move(cancellation)});
  if (!response) return std::unexpected(transport_error(response.error()));
  if (response->status >= 200 && response->status <= 299) return read_success(*response, *key);
  // The key is passed on so that server text echoing it is not shown.
  return std::unexpected(map_service_error(response->status, response->body, *key));
}

std::expected<std::string, ServiceError> ZestRequests::key() const {
  const auto read = read_key_();
  if (!read) return std::unexpected(ServiceError{"auth", "The Zest API key could not be accessed", std::nullopt});
  // A missing key and an empty one fail alike; only an unreadable store gets its own message.
  std::string key = read->value_or("");
  if (key.empty())
    return std::unexpected(ServiceError{"auth", "Connect an API key to use Zest Live Send", std::nullopt});
  return key;
}

}  // namespace zest::cloud
