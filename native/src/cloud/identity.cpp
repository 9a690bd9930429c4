/*
 * Provides three service calls built on the shared request helpers. get_identity asks the
 * authenticated identity route who owns the key and returns only the normalized Zest ID.
 * get_app_compatibility asks without a key and passes on the parsed answer for both 200 and 403.
 * check_update_url parses a URL with libcurl and accepts it only for the https scheme on the given
 * domain or one of its subdomains.
 */
#include "cloud/identity.hpp"

#include "cloud/ascii.hpp"

#include <memory>

#include "cloud/credentials.hpp"
#include "cloud/curl_url.hpp"

namespace zest::cloud {

std::expected<OrderedJson, ServiceError> get_identity(const ZestRequests& requests) {
  auto answer = requests.authenticated("GET", "/identity");
  if (!answer) return std::unexpected(answer.error());
  const auto id = zest_id_of(*answer);
  // Nothing but the normalized ID leaves this function; an answer in which zest_id_of finds none
  // is invalid_response.
  if (!id)
    return std::unexpected(ServiceError{"invalid_response", "Invalid Zest cloud identity response", std::nullopt});
  OrderedJson identity = OrderedJson::object();
  identity["zestId"] = *id;
  return identity;
}

std::expected<Json, ServiceError> get_app_compatibility(const HttpClient& http, const std::string& origin) {
  auto url = request_url(origin, "/api/v1/apps/compatibility");
  if (!url) return std::unexpected(url.error());
  const auto response = http.send(HttpRequest{.url = std::move(*url)});
  // Every transport failure, whether a timeout, a cancellation or the size cap, is reported as
  // retryable.
  if (!response) return std::unexpected(ServiceError{"retryable", "The compatibility check failed", std::nullopt});
  if (response->status != 200 && response->status != 403)
    return std::unexpected(map_service_error(response->status, response->body, ""));
  // With exceptions off, bad JSON gives a discarded value instead of throwing.
  Json parsed = Json::parse(response->body, nullptr, false);
  if (parsed.is_discarded())
    return std::unexpected(ServiceError{"invalid_response", "Invalid compatibility response", response->status});
  return parsed;
}

std::expected<void, std::string> check_update_url(std::string_view url, std::string_view domain) {
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  const std::string text(url);
  if (!parsed) return std::unexpected("out of memory");
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so a non-https URL reaches the scheme check
  // below and gets the same refusal as a foreign host.
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return std::unexpected(curl_url_strerror(code));
  char* raw_scheme = nullptr;
  char* raw_host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0);
  const std::unique_ptr<char, CurlTextFree> scheme(raw_scheme);
  const std::unique_ptr<char, CurlTextFree> host_text(raw_host);
  const std::string host = ascii_lower(host_text ? host_text.get() : "");
  const std::string allowed = ascii_lower(domain);
  const bool on_domain = !allowed.empty() && (host == allowed || host.ends_with("." + allowed));
  if (!scheme || std::string_view(scheme.get()) != "https" || !on_domain)
    return std::unexpected("Update URL is not allowed");
  return {};
}

}  // namespace zest::cloud
