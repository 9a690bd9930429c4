/*
 * Turns configuration and server answers into what the core may use or show. Origins pass a URL
 * policy before any request is built: absolute, with a host, no credentials, query or fragment,
 * and https unless the host is loopback. Error bodies from the server become ServiceError or
 * PreferenceError. Server codes and text are kept only when they pass format checks and do not
 * hold the API key. The cancellation registry pairs request ids with tokens under one mutex, so a
 * cancel that arrives before its request registers still takes effect.
 */
#include "cloud/zest_api.hpp"

#include "cloud/ascii.hpp"
#include "cloud/curl_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <ranges>

namespace zest::cloud {
namespace {

// Errors of the local origin and path policy carry no status, since no request was sent.
ServiceError configuration(std::string message) {
  return ServiceError{"configuration", std::move(message), std::nullopt};
}

Json status_json(const std::optional<std::uint16_t>& status) {
  return status ? Json(*status) : Json(nullptr);
}

// An empty key is found nowhere, so text seen by a request made without a key is never refused on
// its account.
bool holds_key(std::string_view text, std::string_view api_key) {
  return !api_key.empty() && text.find(api_key) != std::string_view::npos;
}

// Code points below 32 and from 127 to 159, read as UTF-8; anything that does not decode is
// dropped too, so what is left is text a label can show.
std::string without_control_characters(std::string_view text, std::size_t keep) {
  std::string out;
  std::size_t kept = 0;
  // `keep` counts kept characters, not bytes: with keep 2, "a", "é", a 0x01 byte and "b" give
  // "aé", three bytes long.
  for (std::size_t i = 0; i < text.size() && kept < keep;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A stray continuation byte or any other lead gets 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // A bad lead, or a sequence cut off by the end of the text, loses only that byte, and scanning
    // resumes at the next one.
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    // The lead keeps only its payload bits: 5 for a two-byte sequence (0x3F >> 1 = 0x1F), 4 for
    // three and 3 for four.
    std::uint32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (valid && code >= 32 && (code < 127 || code > 159)) {
      out.append(text.substr(i, length));
      ++kept;
    }
    // A broken continuation drops the lead alone, so the bytes after it are read again as possible
    // leads.
    i += valid ? length : 1;
  }
  return out;
}

bool is_code_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

const Json* string_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

// Used when the server names no usable code. For example, 503 gives "retryable" and 418 gives
// "request_failed".
std::string default_service_code(std::uint16_t status) {
  switch (status) {
    case 401:
    case 403: return "auth";
    case 404: return "not_found";
    case 408: return "retryable";
    case 409: return "conflict";
    case 413: return "payload_too_large";
    case 429: return "rate_limited";
    default: return status >= 500 && status <= 599 ? "retryable" : "request_failed";
  }
}

// Any code without an entry, including one the server chose, gets the generic message.
std::string default_service_message(std::string_view code) {
  static const std::map<std::string_view, std::string_view> kMessages = {
      {"auth", "The Zest API key is invalid, expired, or revoked"},
      {"conflict", "The Zest relationship changed"},
      {"not_found", "The requested Zest resource was not found"},
      {"retryable", "The Zest service is temporarily unavailable"},
      {"not_contact", "Recipient is not an accepted contact"},
      {"rate_limited", "Live Send rate limit reached"},
      {"delivery_unknown", "Delivery unknown; not retried."},
      {"recipient_offline", "Recipient is offline"},
      {"payload_too_large", "The message is too large"},
  };
  const auto it = kMessages.find(code);
  return std::string(it == kMessages.end() ? "The Zest request could not be completed" : it->second);
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (const auto part : std::views::split(host, '.')) {
    const std::string_view piece(part.begin(), part.end());
    if (piece.empty() || piece.size() > 3 || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    // Each piece has at most three digits, so stoi cannot overflow here.
    if (std::stoi(std::string(piece)) > 255) return false;
    ++parts;
  }
  return parts == 4;
}

}  // namespace

// Ordered JSON keeps insertion order, so the page gets status, code and message in that order. A
// missing status is sent as null.
OrderedJson to_wire(const ServiceError& error) {
  OrderedJson wire = OrderedJson::object();
  wire["status"] = status_json(error.status);
  wire["code"] = error.code;
  wire["message"] = error.message;
  return wire;
}

OrderedJson to_wire(const PreferenceError& error) {
  OrderedJson wire = OrderedJson::object();
  wire["status"] = status_json(error.status);
  wire["code"] = error.code;
  wire["message"] = error.message;
  wire["body"] = error.body ? OrderedJson(*error.body) : OrderedJson(nullptr);
  return wire;
}

std::expected<std::string, ServiceError> validated_origin(std::string_view configured) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::unexpected(configuration("The Zest server URL is invalid"));
  std::string text(configured);
  // No guessed scheme: "example.com" is not an absolute URL.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(configuration("The Zest server URL is invalid"));
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(configuration("The Zest server URL has no host"));
  // If url_part finds any of these parts, the origin is refused, so an accepted origin never
  // carries a user, a password, a query or a fragment.
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    if (url_part(url.get(), part))
      return std::unexpected(configuration("The Zest server URL contains unsupported credentials or parameters"));
  }
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  if (scheme != "https" && !(scheme == "http" && is_loopback_host(*host)))
    return std::unexpected(configuration("Zest requires HTTPS except for loopback development servers"));
  // The text is returned as configured, not normalized; request_url strips trailing slashes
  // itself.
  return text;
}

std::string service_domain(std::string_view origin) {
  // The policy check comes first, so a refused origin gives an empty domain. The URL is then
  // parsed again only to read its host.
  if (!validated_origin(origin)) return {};
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  const std::string text(origin);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  return ascii_lower(url_part(url.get(), CURLUPART_HOST).value_or(""));
}

std::expected<std::string, ServiceError> request_url(std::string_view origin, std::string_view path) {
  const auto invalid = [] { return std::unexpected(configuration("The Zest request path is invalid")); };
  // The path is checked before the origin. Only whole ".." segments are refused: "/a/..b" passes,
  // "/a/../b" does not.
  if (path.empty() || path.front() != '/' || path.find_first_of("?#") != std::string_view::npos) return invalid();
  for (const auto segment : std::views::split(path, '/')) {
    if (std::string_view(segment.begin(), segment.end()) == "..") return invalid();
  }
  auto valid = validated_origin(origin);
  if (!valid) return std::unexpected(valid.error());
  std::string url = std::move(*valid);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + std::string(path);
}

std::optional<std::string> shown_server_text(std::string_view text, std::string_view api_key) {
  constexpr std::size_t kLimit = 256;
  // The key is looked for in the raw text and again after cleaning, because removing control
  // characters can join pieces of the key back together.
  if (holds_key(text, api_key)) return std::nullopt;
  std::string shown = without_control_characters(ascii_trimmed(text), kLimit);
  if (ascii_trimmed(shown).empty() || holds_key(shown, api_key)) return std::nullopt;
  return shown;
}

ServiceError map_service_error(std::uint16_t status, std::string_view body, std::string_view api_key) {
  // Parsing without exceptions: a body that is not JSON gives a discarded value, which is not an
  // object, so only the status decides.
  const Json parsed = Json::parse(body, nullptr, false);
  const Json* server_code = nullptr;
  const Json* server_message = nullptr;
  if (parsed.is_object()) {
    // A string "error" is the code. An object "error" supplies code and message from inside it,
    // and then a top-level "message" is ignored. A top-level "code" is used only when no code was
    // found.
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string()) {
      server_code = &*error;
    } else if (error != parsed.end() && error->is_object()) {
      server_code = string_member(*error, "code");
      server_message = string_member(*error, "message");
    }
    if (!server_code) server_code = string_member(parsed, "code");
    if (!server_message && !(error != parsed.end() && error->is_object()))
      server_message = string_member(parsed, "message");
  }

  // Status 503 with {"error":"busy"} gives code "busy" and, since "busy" has no entry, the generic
  // message. Status 404 with a non-JSON body gives "not_found" and its own message.
  std::string code = default_service_code(status);
  if (server_code) {
    // A server code is taken only when, trimmed, it is 1 to 64 characters of letters, digits, "-",
    // "." or "_" and does not hold the key.
    const std::string_view candidate = ascii_trimmed(server_code->get_ref<const std::string&>());
    if (!candidate.empty() && candidate.size() <= 64 && std::ranges::all_of(candidate, is_code_character) &&
        !holds_key(candidate, api_key))
      code = std::string(candidate);
  }
  std::string message = default_service_message(code);
  if (server_message) {
    if (auto shown = shown_server_text(server_message->get_ref<const std::string&>(), api_key)) message = *shown;
  }
  return ServiceError{std::move(code), std::move(message), status};
}

PreferenceError map_preference_error(std::uint16_t status, const std::optional<Json>& body, std::string_view api_key) {
  std::string code;
  // An "app_update_required" code in the body outranks the status. Otherwise the status alone
  // decides: 425 is "retryable" and 422 is "validation".
  if (const Json* given = body ? string_member(*body, "code") : nullptr; given && *given == "app_update_required") {
    code = "app_update_required";
  } else if (status == 401 || status == 403) {
    code = "auth";
  } else if (status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599)) {
    code = "retryable";
  } else if (status == 409) {
    code = "conflict";
  } else if (status == 428) {
    code = "precondition-required";
  } else {
    code = "validation";
  }

  // Server text passes the same checks as on the generic path: no key, no control characters,
  // a bounded length.
  std::optional<std::string> message;
  if (body && body->is_string()) {
    message = shown_server_text(body->get_ref<const std::string&>(), api_key);
  } else if (body && body->is_object()) {
    // Only the first of these members that is a non-blank string is tried. If it may not be shown,
    // the message falls back to "Zest cloud returned <status>" rather than trying the next member.
    for (const char* name : {"message", "error", "detail"}) {
      const Json* candidate = string_member(*body, name);
      if (!candidate || ascii_trimmed(candidate->get_ref<const std::string&>()).empty()) continue;
      message = shown_server_text(candidate->get_ref<const std::string&>(), api_key);
      break;
    }
  }
  // The body goes to the page for the conflict payload; one that echoes the key does not.
  std::optional<Json> kept = body && !echoes_key(*body, api_key) ? body : std::nullopt;
  return PreferenceError{std::move(code), message.value_or("Zest cloud returned " + std::to_string(status)), status,
                         std::move(kept)};
}

bool echoes_key(const Json& value, std::string_view api_key) {
  try {
    // The key counts wherever it appears in the dump, member names included.
    return holds_key(value.dump(), api_key);
  } catch (const Json::exception&) {
    return true;  // invalid UTF-8 in a string: it cannot be checked, so it is not passed on
  }
}

// Sets the flag even after finish, but then answers false, so the caller learns the request had
// already ended.
bool CancellationToken::trigger() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  return !finished_;
}

bool CancellationToken::cancelled() const {
  const std::lock_guard lock(mutex_);
  return cancelled_;
}

void CancellationToken::finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
}

std::expected<std::shared_ptr<CancellationToken>, PreferenceError> CancellationRegistry::register_request(
    const std::string& id) {
  const std::lock_guard lock(mutex_);
  auto token = std::make_shared<CancellationToken>();
  // When this id was cancelled before it registered, the id leaves the early set and the token
  // starts cancelled. This case skips the duplicate check, and the new token takes the id.
  if (early_.erase(id) > 0) {
    token->trigger();
  } else if (active_.contains(id)) {
    return std::unexpected(PreferenceError{"validation", "Duplicate cloud request id", std::nullopt, std::nullopt});
  }
  active_[id] = token;
  return token;
}

void CancellationRegistry::release(const std::string& id, const std::shared_ptr<CancellationToken>& token) {
  const std::lock_guard lock(mutex_);
  token->finish();
  // The entry is removed only while it still holds this token, so a request that ends after its id
  // was reused cannot remove the newer one. The early mark goes either way.
  if (const auto it = active_.find(id); it != active_.end() && it->second == token) active_.erase(it);
  early_.erase(id);
}

bool CancellationRegistry::cancel(const std::string& id) {
  const std::lock_guard lock(mutex_);
  // A registered request is removed and signalled. The answer is false when it had already
  // finished but had not yet been released.
  if (const auto it = active_.find(id); it != active_.end()) {
    const auto token = it->second;
    active_.erase(it);
    return token->trigger();
  }
  // Otherwise the id is kept for a request still to register. Once more than kEarlyLimit ids are
  // kept, the set is emptied before this one goes in, so earlier unmatched cancellations are
  // forgotten.
  if (early_.size() > kEarlyLimit) early_.clear();
  early_.insert(id);
  return true;
}

}  // namespace zest::cloud
