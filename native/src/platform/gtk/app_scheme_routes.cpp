#include "platform/gtk/app_scheme_routes.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zest::platform::gtk {

namespace {

// The embedded names are plain relative paths: a segment that climbs, an empty one, or an
// escape (an encoded slash among them) is never one of them, and never reaches the lookup.
bool plain_path(std::string_view path) {
  // Escapes are never decoded here, so any '%' (and any backslash) rejects the path outright.
  if (path.empty() || path.find_first_of("%\\") != std::string_view::npos) return false;
  std::size_t start = 0;
  // The loop runs once past the last slash, so "a/b/" yields "a", "b" and "" and is rejected, as
  // is "a//b".
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool is_bridge_url(std::string_view uri) {
  return uri == kBridgeUrl;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  // Suffixes are matched case-sensitively: "INDEX.HTML" falls through to application/octet-stream.
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

std::optional<AssetReply> find_asset(std::string_view uri, std::string_view path, AssetLookup lookup) {
  // Any other host or scheme is not found.
  if (!uri.starts_with(kAppUrlPrefix)) return std::nullopt;  // only the "app" host exists
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (!plain_path(path)) return std::nullopt;
  const auto bytes = lookup(path);
  if (!bytes) return std::nullopt;
  AssetReply reply{.bytes = *bytes, .content_type = std::string(mime_type(path))};
  // E.g. "app.css" gets "text/css; charset=utf-8", while "logo.svg" keeps "image/svg+xml".
  if (reply.content_type.starts_with("text/") || reply.content_type == "application/json")
    reply.content_type += "; charset=utf-8";
  // Tested on the relative path after the slashes are stripped.
  reply.open_to_other_origins = path.starts_with("sandbox/");
  return reply;
}

}  // namespace zest::platform::gtk
