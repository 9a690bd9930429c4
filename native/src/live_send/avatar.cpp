/*
 * Fetches a Zest's avatar from the service and turns it into a JSON asset whose data is a base64
 * data URL. fetch_avatar builds the URL and vets its query with check_avatar_url, reads the key,
 * sends an authenticated GET, maps transport and HTTP failures to ServiceError kinds, checks the
 * body's size and that the key is not echoed in it, then encodes it. avatar_content_type and
 * base64 shape the data URL.
 */
#include "live_send/avatar.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <ranges>

#include "cloud/curl_url.hpp"

namespace zest::live_send {
namespace {

using cloud::CurlTextFree;
using cloud::ServiceError;
using cloud::UrlFree;

// Configuration errors carry no HTTP status.
ServiceError configuration(std::string message) {
  return ServiceError{"configuration", std::move(message), std::nullopt};
}

// The status is kept when the transport reported one.
ServiceError too_large(std::optional<std::uint16_t> status) {
  return ServiceError{"payload_too_large", "The Zest avatar is too large", status};
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

// An empty value fails, so "v=" is refused.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::expected<void, ServiceError> check_avatar_url(std::string_view url) {
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  const std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets curl accept a scheme it does not itself handle; a failed handle
  // allocation is reported as an invalid URL too.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(configuration("The Zest avatar URL is invalid"));
  char* raw = nullptr;
  // A URL without a query is accepted; the unique_ptr frees whatever curl returned either way.
  const bool has_query = curl_url_get(parsed.get(), CURLUPART_QUERY, &raw, 0) == CURLUE_OK && raw != nullptr;
  const std::unique_ptr<char, CurlTextFree> query(raw);
  if (!has_query) return {};
  bool version_seen = false;
  bool variant_seen = false;
  // Each piece between '&' splits at its first '=', and a piece without '=' has an empty value.
  // Only one v with digits and one variant=animated are allowed, in either order:
  // "v=3&variant=animated" passes, "v=3&v=4" fails on the second v, and "v=1&" fails on its empty
  // trailing piece.
  for (const auto piece : std::views::split(std::string_view(query.get()), '&')) {
    const std::string_view pair(piece.begin(), piece.end());
    const auto equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    const bool version_ok = name == "v" && !version_seen && all_digits(value);
    const bool variant_ok = name == "variant" && !variant_seen && value == "animated";
    if (!version_ok && !variant_ok)
      return std::unexpected(configuration("The Zest avatar URL contains unsupported parameters"));
    version_seen = version_seen || version_ok;
    variant_seen = variant_seen || variant_ok;
  }
  return {};
}

std::string avatar_content_type(std::string_view declared) {
  // Kept only when 6 to 64 characters long, starting with "image/" and made of printable ASCII
  // without spaces or backslashes: "image/png" passes, "image/png; charset=x" falls back because
  // of its space.
  const bool plain = declared.size() >= 6 && declared.size() <= 64 && declared.starts_with("image/") &&
                     std::ranges::all_of(declared, [](char c) { return c > ' ' && c < 127 && c != '\\'; });
  return plain ? std::string(declared) : "application/octet-stream";
}

std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto triple = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    for (const int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(triple >> shift) & 0x3F]);
  }
  // A one-byte tail gives two characters and "=="; a two-byte tail gives three and "=". For "M"
  // (0x4D), rest is 0x4D0000, indices 19 and 16, so "TQ==".
  if (const std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t rest = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) rest |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(rest >> 18) & 0x3F]);
    out.push_back(kAlphabet[(rest >> 12) & 0x3F]);
    out.push_back(left == 2 ? kAlphabet[(rest >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::expected<cloud::OrderedJson, ServiceError> fetch_avatar(const cloud::ZestRequests& requests,
                                                             std::string_view zest_id, std::uint64_t version,
                                                             bool animated) {
  // A failure building the URL is passed on unchanged.
  auto base = cloud::request_url(requests.origin(), "/api/v1/zest/avatar/" + std::string(zest_id));
  if (!base) return std::unexpected(base.error());
  // The built URL goes through the same query check as any other, so it must keep to v and
  // variant=animated.
  std::string url = std::move(*base) + "?v=" + std::to_string(version) + (animated ? "&variant=animated" : "");
  if (auto allowed = check_avatar_url(url); !allowed) return std::unexpected(allowed.error());
  // The key is read only once the URL has passed.
  const auto read = requests.key();
  if (!read) return std::unexpected(read.error());
  const std::string& key = *read;

  const auto response = requests.http().send(cloud::HttpRequest{.method = "GET", .url = std::move(url), .bearer = key});
  if (!response) {
    const auto& error = response.error();
    // A timeout is retryable; cancelled and failed transfers fall through to the generic retryable
    // failure below.
    switch (error.kind) {
      case cloud::TransportError::Kind::timeout:
        return std::unexpected(ServiceError{"retryable", "The Zest avatar request timed out", std::nullopt});
      case cloud::TransportError::Kind::too_large:
        // A refusal too long to read is still a refusal; only an avatar is too large.
        if (error.status && !is_success(*error.status))
          return std::unexpected(cloud::map_service_error(*error.status, "", key));
        return std::unexpected(too_large(error.status));
      case cloud::TransportError::Kind::cancelled:
      case cloud::TransportError::Kind::failed: break;
    }
    return std::unexpected(ServiceError{"retryable", "The Zest avatar request failed", std::nullopt});
  }
  // A non-2xx answer is mapped by status, with its body and the key passed to map_service_error.
  if (!is_success(response->status))
    return std::unexpected(cloud::map_service_error(response->status, response->body, key));
  // The client's cap stops a larger answer first; this holds if it ever allows more.
  if (response->body.size() > kMaxAvatarBytes) return std::unexpected(too_large(response->status));

  const std::string content_type = avatar_content_type(response->content_type);
  // The raw body is searched for the key before encoding; any occurrence rejects the whole answer.
  if (response->body.find(key) != std::string::npos)
    return std::unexpected(
        ServiceError{"invalid_response", "The Zest response contained forbidden credential data", std::nullopt});
  cloud::OrderedJson asset = cloud::OrderedJson::object();
  asset["hasAvatar"] = true;
  // Built as data:<type>;base64,<encoded body>, using the possibly replaced content type.
  asset["data"] = "data:" + content_type + ";base64," + base64(response->body);
  asset["contentType"] = content_type;
  return asset;
}

}  // namespace zest::live_send
