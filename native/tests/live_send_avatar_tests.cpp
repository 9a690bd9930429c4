// Avatars as raw bytes from a scripted service on loopback: the size cap declared and counted,
// the content type, the key, and the data URL the page receives.
#include <gtest/gtest.h>

#include <string>

#include "cloud/zest_requests.hpp"
#include "cloud_support.hpp"
#include "live_send/avatar.hpp"

namespace zest::live_send {
namespace {

using cloud::HttpClient;
using cloud::HttpClientOptions;
using cloud::ServiceError;
using cloud::ZestRequests;
using cloud::test::answer;
using cloud::test::ScriptedServer;
using namespace std::chrono_literals;

// The same key goes into every request here, so the Authorization checks and the test that refuses
// avatar bytes holding the key can look for exactly this text.
const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";

// A key reader that always answers the captured value: a string is a stored key, and std::nullopt
// means no key is stored.
cloud::KeyReader stored(const std::optional<std::string>& key) {
  return [key] { return std::expected<std::optional<std::string>, std::string>(key); };
}

std::string origin_of(const ScriptedServer& server) {
  const std::string url = server.url("/");
  return url.substr(0, url.size() - 1);
}

// A 200 reply built by the shared answer helper. This is the declared-length form, set against
// streamed below when the size cap is tested both ways.
std::string image(const std::string& bytes, const std::string& type = "image/png") {
  return answer("200 OK", bytes, "", type);
}

// The body with no length declared: it is only counted as it arrives.
std::string streamed(const std::string& bytes) {
  // There is no Content-Length header, and Connection: close ends the body by closing the socket,
  // so the reader can only count bytes as they arrive.
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + bytes;
}

// Fetches zest id "abc123" through a ZestRequests aimed at the scripted server with kKey stored.
// By default it asks for version 7 and the still variant.
std::expected<cloud::OrderedJson, ServiceError> fetch(const ScriptedServer& server,
                                                      const HttpClient& http = HttpClient(), std::uint64_t version = 7,
                                                      bool animated = false) {
  return fetch_avatar(ZestRequests(origin_of(server), http, stored(kKey)), "abc123", version, animated);
}

TEST(Avatar, ArrivesAsADataUrlWithItsTypeInPageOrder) {
  ScriptedServer server(image(std::string("\x89PNG\r\n\x1a\n", 8), "image/png"));
  // 9'007'199'254'740'991 is 2^53−1, the largest integer a JavaScript number holds exactly. It
  // must reach the query string unchanged, as the request-line check below shows.
  const auto asset = fetch(server, HttpClient(), 9'007'199'254'740'991, true);
  ASSERT_TRUE(asset) << asset.error().message;
  // dump() keeps insertion order, so this pins the key order the page sees: hasAvatar, data,
  // contentType. The 8 bytes encode to 12 base64 characters ending in one "=".
  EXPECT_EQ(asset->dump(),
            R"({"hasAvatar":true,"data":"data:image/png;base64,iVBORw0KGgo=","contentType":"image/png"})");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("GET /api/v1/zest/avatar/abc123?v=9007199254740991&variant=animated HTTP/1.1\r\n"))
      << sent[0];
  EXPECT_NE(sent[0].find("Authorization: Bearer " + kKey + "\r\n"), std::string::npos);
}

TEST(Avatar, TheStillVariantAsksForTheVersionAlone) {
  ScriptedServer server(image("x"));
  ASSERT_TRUE(fetch(server));
  EXPECT_TRUE(server.requests().at(0).starts_with("GET /api/v1/zest/avatar/abc123?v=7 HTTP/1.1\r\n"));
}

// Each of the four cases gets its own server: the cap-sized body and the cap-plus-one body, each
// sent once with a declared length and once streamed.
TEST(Avatar, TwoMebibytesAreAcceptedAndOneByteMoreIsTooLargeDeclaredOrNot) {
  const std::string largest(kMaxAvatarBytes, 'z');
  const std::string over(kMaxAvatarBytes + 1, 'z');
  // The status is 200 because the service accepted the request; only the body's size turns it into
  // a refusal.
  const ServiceError too_large{"payload_too_large", "The Zest avatar is too large", 200};
  {
    ScriptedServer server(image(largest));
    const auto asset = fetch(server);
    ASSERT_TRUE(asset) << asset.error().message;
    // Full groups of 3 bytes become 4 characters each. The trailing +4 is one padded group, which
    // the formula assumes because the cap is not a multiple of 3.
    EXPECT_EQ(asset->at("data").get_ref<const std::string&>().size(),
              std::string("data:image/png;base64,").size() + kMaxAvatarBytes / 3 * 4 + 4);
  }
  {
    ScriptedServer server(streamed(largest));
    EXPECT_TRUE(fetch(server));
  }
  {
    ScriptedServer server(image(over));
    const auto asset = fetch(server);
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error(), too_large);
  }
  {
    ScriptedServer server(streamed(over));
    const auto asset = fetch(server);
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error(), too_large);
  }
}

TEST(Avatar, ARefusalTooLongToReadIsStillMappedByItsStatus) {
  // The refusal body is larger than the avatar cap, yet the error is still classed by its 503
  // status as retryable and is not reported as too large.
  ScriptedServer server(answer("503 Service Unavailable", std::string(kMaxAvatarBytes + 1, ' ')));
  const auto asset = fetch(server);
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error().code, "retryable");
  EXPECT_EQ(asset.error().status, 503);
}

TEST(Avatar, ARefusalCarriesTheServiceCode) {
  // A refusal takes its code and message from the JSON error object in the body and keeps the HTTP
  // status.
  ScriptedServer server(answer("404 Not Found", R"({"error":{"code":"avatar_not_found","message":"No avatar"}})"));
  const auto asset = fetch(server);
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error(), (ServiceError{"avatar_not_found", "No avatar", 404}));
}

TEST(Avatar, BytesHoldingTheKeyAreRefused) {
  // The body is an image that embeds the API key, so the response is refused and carries no
  // status.
  ScriptedServer server(image("GIF89a" + kKey));
  const auto asset = fetch(server);
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error(),
            (ServiceError{"invalid_response", "The Zest response contained forbidden credential data", std::nullopt}));
}

TEST(Avatar, TransportFailuresAreRetryable) {
  // An empty script means the server never answers, so the 300 ms limit below turns the wait into
  // a timeout.
  ScriptedServer silent("");
  const auto timed_out = fetch(silent, HttpClient(cloud::this_build(), HttpClientOptions{.limit = 300ms}));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), (ServiceError{"retryable", "The Zest avatar request timed out", std::nullopt}));
  std::string gone;
  {
    const ScriptedServer closed(image("x"));
    gone = origin_of(closed);
  }
  const auto failed = fetch_avatar(ZestRequests(gone, HttpClient(), stored(kKey)), "abc123", 1, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (ServiceError{"retryable", "The Zest avatar request failed", std::nullopt}));
}

TEST(Avatar, NoKeyOrAnUnreadableKeyAsksForNothing) {
  ScriptedServer server(image("x"));
  const HttpClient http;
  // With no stored key the fetch fails before any connection is made; the check on
  // server.requests() at the end covers both this case and the locked reader.
  const auto none = fetch_avatar(ZestRequests(origin_of(server), http, stored(std::nullopt)), "abc123", 1, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (ServiceError{"auth", "Connect an API key to use Zest Live Send", std::nullopt}));
  const cloud::KeyReader locked = [] {
    return std::expected<std::optional<std::string>, std::string>(std::unexpect, "locked");
  };
  const auto unreadable = fetch_avatar(ZestRequests(origin_of(server), http, locked), "abc123", 1, false);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), (ServiceError{"auth", "The Zest API key could not be accessed", std::nullopt}));
  EXPECT_TRUE(server.requests().empty());
}

TEST(Avatar, TheServiceOriginFollowsTheCloudPolicy) {
  // A plain-http origin that is not the loopback is refused with a configuration error, and no
  // request is attempted.
  const auto refused =
      fetch_avatar(ZestRequests("http://cloud.example.com", HttpClient(), stored(kKey)), "abc123", 1, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "configuration");
}

TEST(AvatarContentType, IsAPlainImageTypeOrOctetStream) {
  constexpr const char* kOctets = "application/octet-stream";
  // A null expectation means the declared type comes back unchanged. "image/" plus 58 characters
  // is 64 characters long, while 59 tips it over. Case, whitespace, parameters, backslashes,
  // non-ASCII bytes and an empty type all fall back to octet-stream.
  const std::pair<std::string, const char*> cases[] = {
      {"image/png", "image/png"},
      {"image/svg+xml", "image/svg+xml"},
      {"image/", "image/"},
      {"image/" + std::string(58, 'x'), nullptr},  // 64 characters: kept
      {"image/" + std::string(59, 'x'), kOctets},
      {"image", kOctets},
      {"image/ png", kOctets},
      {"image/png; charset=binary", kOctets},
      {"image/png\t", kOctets},
      {"image\\png/x", kOctets},
      {"image/p\\ng", kOctets},
      {"Image/png", kOctets},
      {"text/plain", kOctets},
      {"image/p\xc3\xa9ng", kOctets},
      {"", kOctets},
  };
  for (const auto& [declared, expected] : cases) {
    SCOPED_TRACE(declared);
    EXPECT_EQ(avatar_content_type(declared), expected == nullptr ? declared : std::string(expected));
  }
}

TEST(AvatarContentType, ASpacedTypeFromTheServiceIsReportedAsOctetStream) {
  ScriptedServer server(image("x", "image/ png"));
  const auto asset = fetch(server);
  ASSERT_TRUE(asset) << asset.error().message;
  EXPECT_EQ(asset->at("contentType"), "application/octet-stream");
  // The one byte "x" encodes as "eA==", and the data URL carries the substituted type.
  EXPECT_EQ(asset->at("data"), "data:application/octet-stream;base64,eA==");
}

TEST(AvatarUrl, HoldsOnlyTheVersionAndTheAnimatedVariant) {
  constexpr const char* kUnsupported = "The Zest avatar URL contains unsupported parameters";
  // v and variant may come in either order. A repeated, empty or negative v, a variant other than
  // animated, or any extra parameter is refused with the same message, while an unparsable URL
  // gets its own message.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123", nullptr},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=1", nullptr},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=12&variant=animated", nullptr},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?variant=animated&v=3", nullptr},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=1&x=2", kUnsupported},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=1&v=2", kUnsupported},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=", kUnsupported},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=-1", kUnsupported},
      {"http://127.0.0.1:1/api/v1/zest/avatar/abc123?v=1&variant=static", kUnsupported},
      {"not a url", "The Zest avatar URL is invalid"},
  };
  for (const auto& [url, refusal] : cases) {
    SCOPED_TRACE(url);
    const auto checked = check_avatar_url(url);
    if (refusal == nullptr) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), (ServiceError{"configuration", refusal, std::nullopt}));
    }
  }
}

// Inputs of 0 to 4 bytes cover every padding length. The last case produces "+" and "/", the two
// symbols of the standard alphabet.
TEST(Base64, IsTheStandardPaddedAlphabet) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(base64(bytes), expected) << bytes;
}

}  // namespace
}  // namespace zest::live_send
