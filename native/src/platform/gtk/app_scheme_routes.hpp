#pragma once
// What the zest:// scheme answers, decided apart from WebKit: the command frame URL, or one of
// the files compiled into the executable (platform/assets.hpp) with its content type, or
// nothing.
//
// Two origins ask. The pad's page (zest://app) may load every file, being of the same origin.
// The script sandbox runs in an opaque origin ("null"), so whatever it loads is a cross-origin
// request, and a module script must be opened up to be run: only the files under sandbox/,
// which its own build writes (ui/vite.sandbox.config.ts), are. Its page, sandbox.html, is a
// frame's document and needs no such header. Everything else stays closed to it.
#include <optional>
#include <string>
#include <string_view>

namespace zest::platform::gtk {

// The page's URLs all start with this; the scheme has no other host.
inline constexpr std::string_view kAppUrlPrefix = "zest://app/";
inline constexpr std::string_view kPageUrl = "zest://app/index.html";
// The page after its web process died: the mark tells it to say so (ui/src/platform/recovery.ts).
inline constexpr std::string_view kRecoveredPageUrl = "zest://app/index.html?recovered=1";
inline constexpr std::string_view kBridgeUrl = "zest://app/bridge";

// The embedded file at a path relative to the embedded folder, as assets::find.
using AssetLookup = std::optional<std::string_view> (*)(std::string_view path);

struct AssetReply {
  std::string_view bytes;
  std::string content_type;
  // Answered with "Access-Control-Allow-Origin: *", so the sandbox's origin may read it.
  bool open_to_other_origins = false;
};

bool is_bridge_url(std::string_view uri);

// uri is the whole request URI, path its path as WebKit gives it (still escaped, without the
// query). nullopt is "not found", whatever the reason.
std::optional<AssetReply> find_asset(std::string_view uri, std::string_view path, AssetLookup lookup);

// By the file's extension; application/octet-stream for one we do not know.
std::string_view mime_type(std::string_view path);

}  // namespace zest::platform::gtk
