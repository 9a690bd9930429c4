/*
 * Reads and writes the account's preference record. get and put both go through send, which
 * registers the request id for cancellation, builds the URL, reads the key, and sends with the
 * bearer key and the registered token. It then sorts the outcome into a PreferenceError or an {ok,
 * preferences} answer. Success bodies pass through normalize_preference_body so the page sees one
 * record shape. The Registration guard releases the id on every return path, so a later request
 * may reuse it.
 */
#include "cloud/preferences.hpp"

#include <utility>

namespace zest::cloud {
namespace {

PreferenceError failure(std::string code, std::string message, std::optional<std::uint16_t> status = {}) {
  return PreferenceError{std::move(code), std::move(message), status, std::nullopt};
}

// An empty string, or one of only whitespace, counts as blank.
bool is_blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// A numeric revision as its decimal text; a non-blank string as it is; anything else is dropped.
std::optional<Json> revision_text(const Json& revision) {
  if (revision.is_string() && !is_blank(revision.get_ref<const std::string&>())) return revision;
  // dump gives the number's JSON text; for example, 42 becomes "42".
  if (revision.is_number()) return Json(revision.dump());
  return std::nullopt;
}

// Ends the registration however the request ends, so the id can be used again.
class Registration {
 public:
  Registration(CancellationRegistry& registry, std::string id, std::shared_ptr<CancellationToken> token)
      : registry_(registry), id_(std::move(id)), token_(std::move(token)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  // Runs on every return from send after registration, including its early error returns.
  ~Registration() { registry_.release(id_, token_); }
  const std::shared_ptr<CancellationToken>& token() const { return token_; }

 private:
  CancellationRegistry& registry_;
  std::string id_;
  std::shared_ptr<CancellationToken> token_;
};

}  // namespace

// Example:
// {"data":{"preferences":{"theme":"dark","revision":"old"},"revision":7,"updated_at":"t"}} is
// unwrapped from data. Because preferences comes with an envelope key, the result is theme plus
// kind "preferences", revision "7" and updatedAt "t". The record's own revision and updatedAt give
// way to the envelope's.
Json normalize_preference_body(Json body) {
  if (body.is_object() && body.contains("data")) body = std::move(body["data"]);
  if (!body.is_object()) return body;
  const bool envelope = body.contains("revision") || body.contains("updatedAt") || body.contains("updated_at");
  if (body.contains("preferences") && envelope) {
    // A non-object preferences value under an envelope is returned bare, with no kind or revision
    // added.
    if (!body["preferences"].is_object()) return std::move(body["preferences"]);
    Json record = std::move(body["preferences"]);
    record["kind"] = "preferences";
    record.erase("revision");
    if (const auto revision = body.find("revision"); revision != body.end()) {
      // A blank string revision, or one that is neither string nor number, leaves the record with
      // no revision.
      if (auto text = revision_text(*revision)) record["revision"] = std::move(*text);
    }
    record.erase("updatedAt");
    if (body.contains("updatedAt")) {
      record["updatedAt"] = std::move(body["updatedAt"]);
    } else if (body.contains("updated_at")) {
      record["updatedAt"] = std::move(body["updated_at"]);
    }
    return record;
  }
  // Without envelope keys, a preferences member is unwrapped and returned as it stands.
  if (body.contains("preferences")) return std::move(body["preferences"]);
  // A bare record gets a similar treatment, with two differences: a string revision is kept even
  // when blank, and when both updatedAt and updated_at are present, both are left in place.
  if (const auto revision = body.find("revision"); revision != body.end() && revision->is_number())
    *revision = Json(revision->dump());
  if (!body.contains("updatedAt") && body.contains("updated_at")) {
    body["updatedAt"] = std::move(body["updated_at"]);
    body.erase("updated_at");
  }
  return body;
}

PreferenceRequests::PreferenceRequests(std::string origin, const HttpClient& http, KeyReader read_key,
                                       CancellationRegistry& cancellation)
    : origin_(std::move(origin)), http_(http), read_key_(std::move(read_key)), cancellation_(cancellation) {}

std::expected<OrderedJson, PreferenceError> PreferenceRequests::get(const std::string& request_id) const {
  return send(request_id, "GET", std::nullopt);
}

std::expected<OrderedJson, PreferenceError> PreferenceRequests::put(const std::string& request_id,
                                                                    const Json& write_request) const {
  return send(request_id, "PUT", write_request);
}

std::expected<OrderedJson, PreferenceError> PreferenceRequests::send(const std::string& request_id, const char* method,
                                                                     const std::optional<Json>& body) const {
  // Registering first means a refused id fails before any network work, and the registry's error
  // is returned unchanged.
  auto token = cancellation_.register_request(request_id);
  if (!token) return std::unexpected(token.error());
  const Registration registration(cancellation_, request_id, std::move(*token));

  auto url = request_url(origin_, kPreferencesRoute);
  if (!url) return std::unexpected(failure(url.error().code, url.error().message, url.error().status));
  // The key is read on every request, so a key change between calls takes effect on the next one.
  const auto read = read_key_();
  if (!read) return std::unexpected(failure("retryable", read.error()));
  const std::string key = read->value_or("");
  // An absent key and an empty one both give the auth error.
  if (key.empty()) return std::unexpected(failure("auth", "Connect an API key to use Cloud save."));

  const auto response = http_.send(HttpRequest{
      .method = method, .url = std::move(*url), .bearer = key, .json = body, .cancellation = registration.token()});
  if (!response) {
    // Cancellation and timeout get their own retryable messages; too_large and other failures
    // share the message that appends libcurl's text.
    switch (response.error().kind) {
      case TransportError::Kind::cancelled:
        return std::unexpected(failure("retryable", "The Zest request was cancelled"));
      case TransportError::Kind::timeout: return std::unexpected(failure("retryable", "Zest cloud request timed out"));
      case TransportError::Kind::too_large:
      case TransportError::Kind::failed: break;
    }
    return std::unexpected(failure("retryable", "Zest cloud request failed: " + response.error().text));
  }

  const bool success = response->status >= 200 && response->status <= 299;
  // A 404 on a read means the account has no record yet and is answered with preferences null; a
  // 404 on a write goes on to the error mapping.
  if (!success && response->status == 404 && body == std::nullopt) {
    OrderedJson answer = OrderedJson::object();
    answer["ok"] = true;
    answer["preferences"] = nullptr;
    return answer;
  }
  // The body is parsed even on failure, so map_preference_error can use a JSON error body.
  Json parsed = Json::parse(response->body, nullptr, false);
  if (!success)
    return std::unexpected(map_preference_error(
        response->status, parsed.is_discarded() ? std::nullopt : std::optional<Json>(parsed), key));
  if (parsed.is_discarded())
    return std::unexpected(
        failure("validation", "Invalid Zest cloud response: the answer is not JSON", response->status));
  // An answer that echoes the key back is refused rather than handed to the page.
  if (echoes_key(parsed, key))
    return std::unexpected(
        failure("validation", "The Zest response contained forbidden credential data", response->status));
  OrderedJson answer = OrderedJson::object();
  answer["ok"] = true;
  answer["preferences"] = OrderedJson(normalize_preference_body(std::move(parsed)));
  return answer;
}

}  // namespace zest::cloud
