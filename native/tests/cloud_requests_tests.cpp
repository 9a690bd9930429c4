// The generic request path against a real socket on loopback.
#include <gtest/gtest.h>

#include <string>

#include "cloud/zest_requests.hpp"
#include "cloud_support.hpp"

namespace zest::cloud {
namespace {

using test::answer;
using test::ScriptedServer;

const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";

// Builds a KeyReader that always succeeds with the given optional, so std::nullopt stands for no
// stored key and "" for an empty one.
KeyReader stored(std::optional<std::string> key) {
  return [key] { return std::expected<std::optional<std::string>, std::string>(key); };
}

// Takes the URL the server gives for "/" and drops its last character, that trailing slash,
// leaving the bare origin; ZestRequests adds its own /api/v1/zest prefix to it, as the checked
// request line shows.
std::string origin_of(const ScriptedServer& server) {
  const std::string url = server.url("/");
  return url.substr(0, url.size() - 1);
}

// One scripted raw answer and the value or ServiceError the request path must turn it into; `name`
// becomes the test's suffix.
struct AnswerCase {
  const char* name;
  std::string answer;
  std::expected<Json, ServiceError> expected;
};

class GenericAnswers : public testing::TestWithParam<AnswerCase> {};

// Each case runs one server that replies with `c.answer`, makes one authenticated GET of
// "/identity", then checks both the result and the single request that went out.
TEST_P(GenericAnswers, BecomeAValueOrAnError) {
  const auto& c = GetParam();
  ScriptedServer server(c.answer);
  const HttpClient http;
  const ZestRequests requests(origin_of(server), http, stored(kKey));
  const auto result = requests.authenticated("GET", "/identity");
  if (c.expected) {
    // The streamed text is only evaluated when the assertion fails, so error() is read only when
    // the result holds an error, and dump() below only when it holds a value.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, *c.expected);
  } else {
    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error(), c.expected.error());
  }
  // Every case, failing ones included, must have sent exactly one request, so a redirect is not
  // followed; the path gets the /api/v1/zest prefix and the key goes as a Bearer token.
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("GET /api/v1/zest/identity HTTP/1.1\r\n"));
  EXPECT_NE(sent[0].find("Authorization: Bearer " + kKey + "\r\n"), std::string::npos);
}

std::unexpected<ServiceError> failure(const char* code, const char* message, std::optional<std::uint16_t> status) {
  return std::unexpected(ServiceError{code, message, status});
}

// A 204 with no body becomes an empty object, and a charset parameter on application/json is
// accepted. A JSON body under text/html is refused. An echoed key gives no status. A 401 takes its
// code from the body's "error" member, and a 503 becomes retryable.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericAnswers,
    testing::Values(
        AnswerCase{"Json", answer("200 OK", R"({"zestId":"abc123"})"), Json{{"zestId", "abc123"}}},
        AnswerCase{"JsonWithCharset", answer("200 OK", "[1]", "", "application/json; charset=utf-8"), Json{1}},
        AnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", Json::object()},
        AnswerCase{"NotJson", answer("200 OK", "<html>"), failure("invalid_response", "Invalid Zest response", 200)},
        AnswerCase{"WrongContentType", answer("200 OK", "{}", "", "text/html"),
                   failure("invalid_response", "Invalid Zest response", 200)},
        AnswerCase{"EchoedKey", answer("200 OK", R"({"note":"you sent )" + kKey + R"("})"),
                   failure("invalid_response", "The Zest response contained forbidden credential data", std::nullopt)},
        AnswerCase{"Redirect", answer("302 Found", "", "Location: https://elsewhere.example/\r\n"),
                   failure("request_failed", "The Zest request could not be completed", 302)},
        AnswerCase{"Refused", answer("401 Unauthorized", R"({"error":"invalid_api_key"})"),
                   failure("invalid_api_key", "The Zest request could not be completed", 401)},
        AnswerCase{"Unavailable", answer("503 Service Unavailable", "busy"),
                   failure("retryable", "The Zest service is temporarily unavailable", 503)}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

TEST(GenericRequests, AnAnswerOverTwoMebibytesIsRefused) {
  // The body is a JSON string of 2 × 1024 × 1024 'x' characters plus two quotes, 2,097,154 bytes,
  // just over the limit, and the refusal carries no status.
  ScriptedServer server(answer("200 OK", "\"" + std::string(std::size_t{2} * 1024 * 1024, 'x') + "\""));
  const HttpClient http;
  const auto result = ZestRequests(origin_of(server), http, stored(kKey)).authenticated("GET", "/identity");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (ServiceError{"invalid_response", "The Zest response is too large", std::nullopt}));
}

// Each call fails before connecting, which the empty request list at the end confirms: no key and
// an empty key both give "auth", a failing reader gets its own message, a path climbing with ".."
// is refused, and plain HTTP to a host that is not loopback is refused.
TEST(GenericRequests, NothingIsSentWithoutAKeyOrAValidPath) {
  ScriptedServer server(answer("200 OK", "{}"));
  const HttpClient http;
  const auto origin = origin_of(server);
  EXPECT_EQ(ZestRequests(origin, http, stored(std::nullopt)).authenticated("GET", "/identity").error(),
            (ServiceError{"auth", "Connect an API key to use Zest Live Send", std::nullopt}));
  EXPECT_EQ(ZestRequests(origin, http, stored("")).authenticated("GET", "/identity").error().code, "auth");
  const KeyReader locked = [] {
    return std::expected<std::optional<std::string>, std::string>(std::unexpected("locked"));
  };
  EXPECT_EQ(ZestRequests(origin, http, locked).authenticated("GET", "/identity").error(),
            (ServiceError{"auth", "The Zest API key could not be accessed", std::nullopt}));
  EXPECT_EQ(ZestRequests(origin, http, stored(kKey)).authenticated("GET", "/../admin").error().message,
            "The Zest request path is invalid");
  EXPECT_EQ(
      ZestRequests("http://cloud.example.com", http, stored(kKey)).authenticated("GET", "/identity").error().message,
      "Zest requires HTTPS except for loopback development servers");
  EXPECT_TRUE(server.requests().empty());
}

TEST(GenericRequests, TransportFailuresSayWhetherTheLimitWasHit) {
  // A server with an empty script never answers, so the 200 ms client limit runs out and the error
  // says the request timed out.
  ScriptedServer silent("");
  const HttpClient quick(this_build(), HttpClientOptions{.limit = std::chrono::milliseconds(200)});
  EXPECT_EQ(ZestRequests(origin_of(silent), quick, stored(kKey)).authenticated("GET", "/identity").error(),
            (ServiceError{"retryable", "The Zest request timed out", std::nullopt}));
  std::string gone;
  {
    ScriptedServer closed(answer("200 OK", "{}"));
    gone = origin_of(closed);
  }
  EXPECT_EQ(ZestRequests(gone, quick, stored(kKey)).authenticated("GET", "/identity").error(),
            (ServiceError{"retryable", "The Zest request failed", std::nullopt}));
}

}  // namespace
}  // namespace zest::cloud
