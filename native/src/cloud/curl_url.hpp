#pragma once
// Owning handles for libcurl's URL parser, and one part read out of a parsed URL.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace zest::cloud {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

// One part of a parsed URL; empty when it is absent.
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, CurlTextFree> owned(raw);
  return std::string(raw);
}

}  // namespace zest::cloud
