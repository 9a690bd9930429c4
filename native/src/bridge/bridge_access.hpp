#pragma once
// Who may use the command bridge: the pad's own top-level document, and nothing else in its
// web view. The view also holds the script sandbox's frame (an opaque origin that runs user
// code), and WebKit makes the script message handlers visible in every frame and lets every
// frame send requests to the app scheme, so each channel checks its caller itself.
//
//  - Each load of the top document gets a fresh random key through a user script injected
//    into the top frame alone, and every call on every channel must carry it: script messages
//    as {key, body}, requests to zest://app/bridge in the header kPageKeyHeader. The sandbox
//    frame runs in another origin, so it cannot read the top window's globals, and no user
//    script runs in it; a stale key from an earlier page is refused once the next page has
//    taken over. Script messages say nothing of the frame that sent them, so the key is all
//    there is to go on for them.
//  - Requests to the bridge are also refused when their Origin header, which the engine sets
//    and script cannot, names any origin but the pad's (the sandbox's opaque origin sends
//    "null"). Its absence proves nothing: WebKitGTK (2.50) sends no Origin with a same-origin
//    POST to a custom scheme, nor with a no-cors one from an opaque origin, which is why the
//    key is required as well. A cross-origin request with a header of ours is not preflighted
//    for a custom scheme either, so only the key keeps such a request out.
#include <optional>
#include <string>
#include <string_view>

namespace zest::bridge {

// The origin of the pad's page, as WebKit serializes it.
inline constexpr std::string_view kPageOrigin = "zest://app";

// The global, on the top window only, where the page finds its key.
inline constexpr std::string_view kPageKeyGlobal = "__zestBridgeKey";

// The request header that carries the key to the bridge URL.
inline constexpr const char* kPageKeyHeader = "X-Zest-Key";

// Whether a request to the bridge with this Origin header (nullopt when there is none) may
// be answered, as far as its origin goes.
bool bridge_origin_allowed(std::optional<std::string_view> origin);

// A fresh key: 32 hex digits from the system's random source.
std::string new_page_key();

// The user script that hands `key` to the page: a read-only, non-enumerable global.
std::string page_key_script(std::string_view key);

// The keys the bridge accepts. A new load of the top document gets a new key at once, but
// the page it replaces may still send its last messages (a final save) until the new
// document is committed, so the old key stays good until then. Main thread only.
class PageKeys {
 public:
  // A load of the top document has started: answers the key for the page it will show.
  const std::string& load_started();
  // The new document has replaced the old one.
  void load_committed();
  // Everything stops: no page may call any longer (the web process died).
  void revoke();
  bool accepts(std::string_view key) const;

 private:
  std::string current_;
  std::string previous_;
};

}  // namespace zest::bridge
