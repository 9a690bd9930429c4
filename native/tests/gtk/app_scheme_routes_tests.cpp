/*
 * Tests the app scheme's routing. find_asset resolves a URI and its path against a fake
 * embedded-file lookup, mime_type maps file extensions to types, and is_bridge_url recognises the
 * bridge address. The fake lookup returns each file's name as its bytes, so every expected string
 * of the form "name as type" shows which file the route chose, which type it gave and whether the
 * reply was opened to other origins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/app_scheme_routes.hpp"

namespace zest::platform::gtk {
namespace {

// The layout of the embedded page: the pad's build, the sandbox's build beside it, the icons.
std::optional<std::string_view> embedded(std::string_view path) {
  // The last entry makes the lookup succeed for a dot-dot path. Its "not found" below therefore
  // shows that find_asset rejects such a path itself instead of passing it to the lookup.
  static constexpr std::array<std::string_view, 11> kFiles{
      "appearance-boot.js",
      "assets/Shabnam-COn6stHZ.woff2",
      "assets/hljs.worker-CWMX4Wx4.js",
      "assets/index-D3cr08Cg.js",
      "assets/index-Dj3Nx9q_.css",
      "index.html",
      "sandbox.html",
      "sandbox/sandbox-Bd5E1Tc-.js",
      "sandbox/sandbox-Bd5E1Tc-.js.map",
      "zest.png",
      // Names the lookup would find if asked: the route must never ask.
      "sandbox/../index.html",
  };
  if (std::ranges::find(kFiles, path) == kFiles.end()) return std::nullopt;
  return path;  // the file's bytes are its name, so a test sees which file it got
}

// Turns a reply into one comparable string, for example "zest.png as image/png", with ", open to
// other origins" added when the flag is set.
std::string describe(const std::optional<AssetReply>& reply) {
  if (!reply) return "not found";
  return std::string(reply->bytes) + " as " + reply->content_type +
         (reply->open_to_other_origins ? ", open to other origins" : "");
}

// Worked rules: "/" serves index.html and a query string is ignored. Only files under sandbox/ are
// opened to other origins, not sandbox.html itself. Paths are not normalised: literal or
// percent-encoded dot segments, a backslash, a doubled slash, "./" and an encoded dot all miss, as
// do any host other than "app" and any directory path.
TEST(AppSchemeRoutes, ServesEachEmbeddedFileWithItsTypeAndOpensOnlyTheSandboxsOwn) {
  struct Case {
    std::string_view uri;
    std::string_view path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"zest://app/index.html", "/index.html", "index.html as text/html; charset=utf-8"},
      {"zest://app/", "/", "index.html as text/html; charset=utf-8"},
      {"zest://app/index.html?recovered=1", "/index.html", "index.html as text/html; charset=utf-8"},
      {"zest://app/appearance-boot.js", "/appearance-boot.js", "appearance-boot.js as text/javascript; charset=utf-8"},
      {"zest://app/assets/index-D3cr08Cg.js", "/assets/index-D3cr08Cg.js",
       "assets/index-D3cr08Cg.js as text/javascript; charset=utf-8"},
      {"zest://app/assets/index-Dj3Nx9q_.css", "/assets/index-Dj3Nx9q_.css",
       "assets/index-Dj3Nx9q_.css as text/css; charset=utf-8"},
      {"zest://app/assets/Shabnam-COn6stHZ.woff2", "/assets/Shabnam-COn6stHZ.woff2",
       "assets/Shabnam-COn6stHZ.woff2 as font/woff2"},
      {"zest://app/zest.png", "/zest.png", "zest.png as image/png"},
      // The sandbox's own files are open to its opaque origin; its frame's page needs not be.
      {"zest://app/sandbox.html", "/sandbox.html", "sandbox.html as text/html; charset=utf-8"},
      {"zest://app/sandbox/sandbox-Bd5E1Tc-.js", "/sandbox/sandbox-Bd5E1Tc-.js",
       "sandbox/sandbox-Bd5E1Tc-.js as text/javascript; charset=utf-8, open to other origins"},
      {"zest://app/sandbox/sandbox-Bd5E1Tc-.js.map", "/sandbox/sandbox-Bd5E1Tc-.js.map",
       "sandbox/sandbox-Bd5E1Tc-.js.map as application/json; charset=utf-8, open to other origins"},
      // The page's code, its worker and its data are not.
      {"zest://app/assets/hljs.worker-CWMX4Wx4.js", "/assets/hljs.worker-CWMX4Wx4.js",
       "assets/hljs.worker-CWMX4Wx4.js as text/javascript; charset=utf-8"},
      // Nothing else is found.
      {"zest://app/missing.js", "/missing.js", "not found"},
      {"zest://app/assets/", "/assets/", "not found"},
      {"zest://app/sandbox", "/sandbox", "not found"},
      {"zest://other/index.html", "/index.html", "not found"},
      {"zest://app.other/index.html", "/index.html", "not found"},
      {"zest://app/sandbox/../index.html", "/sandbox/../index.html", "not found"},
      {"zest://app/sandbox/..%2Findex.html", "/sandbox/..%2Findex.html", "not found"},
      {"zest://app/sandbox%2F..%2Findex.html", "/sandbox%2F..%2Findex.html", "not found"},
      {"zest://app/sandbox/.%2E/index.html", "/sandbox/.%2E/index.html", "not found"},
      {"zest://app/sandbox/..\\index.html", "/sandbox/..\\index.html", "not found"},
      {"zest://app/assets//index-D3cr08Cg.js", "/assets//index-D3cr08Cg.js", "not found"},
      {"zest://app/./index.html", "/./index.html", "not found"},
      {"zest://app/index%2Ehtml", "/index%2Ehtml", "not found"},
  };
  for (const Case& c : cases) {
    // Labels any failure with its URI, since a single test runs every case.
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(describe(find_asset(c.uri, c.path, &embedded)), c.expected);
  }
}

// Unknown extensions and a name with no dot, like "html", fall back to application/octet-stream.
// The "; charset=utf-8" seen in the route test is not part of mime_type's result, so find_asset
// must add it.
TEST(AppSchemeRoutes, KnowsTheTypeOfEveryKindOfFileThePageShips) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a.html", "text/html"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},
      {"a.json", "application/json"},
      {"a.map", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.ico", "image/x-icon"},
      {"a.woff2", "font/woff2"},
      {"a.woff", "font/woff"},
      {"a.ttf", "font/ttf"},
      {"a.wasm", "application/wasm"},
      {"a.txt", "text/plain"},
      {"a.bin", "application/octet-stream"},
      {"html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
}

// The bridge URL must match exactly: a trailing slash, a query, a doubled slash or another host
// each fail.
TEST(AppSchemeRoutes, TheBridgeIsOneExactUrl) {
  EXPECT_TRUE(is_bridge_url("zest://app/bridge"));
  for (std::string_view other :
       {"zest://app/bridge/", "zest://app/bridge?x", "zest://app//bridge", "zest://other/bridge"})
    EXPECT_FALSE(is_bridge_url(other)) << other;
}

}  // namespace
}  // namespace zest::platform::gtk
