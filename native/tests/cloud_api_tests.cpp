/*
 * Tests the pure helpers of the Zest cloud client. These check the server origin and join request
 * paths to it. They turn HTTP failures into ServiceError and PreferenceError values and spot an
 * echoed API key. They also track request cancellation by id. request_url applies the origin
 * policy too, so a bad origin fails a path join with the origin's own message. Both error mappings
 * take a status, an optional body and the key; they strip control characters and fall back to
 * fixed text when the body would expose the key. CancellationRegistry ties ids to tokens and
 * remembers, up to a limit, cancellations that arrive before their request.
 */
#include <gtest/gtest.h>

#include <string>

#include "cloud/zest_api.hpp"

namespace zest::cloud {
namespace {

// The key every mapping is given; a body containing it loses its text, and in the preference
// mapping its body too.
constexpr std::string_view kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";

// ---- origins and paths ----------------------------------------------------------------------

struct OriginCase {
  const char* origin;
  const char* error;  // nullptr: accepted
};

class Origins : public testing::TestWithParam<OriginCase> {};

TEST_P(Origins, FollowThePolicy) {
  const auto& c = GetParam();
  // Accepted origins come back unchanged, trailing slash included; refusals carry the
  // configuration code and no status.
  const auto result = validated_origin(c.origin);
  if (c.error == nullptr) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, c.origin);
  } else {
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error(), (ServiceError{"configuration", c.error, std::nullopt}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Origins,
    testing::Values(
        OriginCase{"https://cloud.example.com", nullptr}, OriginCase{"https://cloud.example.com:8443/", nullptr},
        OriginCase{"http://localhost:8787", nullptr}, OriginCase{"http://127.0.0.1:49152", nullptr},
        OriginCase{"http://127.10.0.3", nullptr}, OriginCase{"http://[::1]:8787", nullptr},
        OriginCase{"cloud.example.com", "The Zest server URL is invalid"},
        OriginCase{"", "The Zest server URL is invalid"},
        OriginCase{"file:///etc/passwd", "The Zest server URL has no host"},
        OriginCase{"https://user@cloud.example.com",
                   "The Zest server URL contains unsupported credentials or parameters"},
        OriginCase{"https://cloud.example.com/?a=b",
                   "The Zest server URL contains unsupported credentials or parameters"},
        OriginCase{"https://cloud.example.com/#top",
                   "The Zest server URL contains unsupported credentials or parameters"},
        OriginCase{"http://cloud.example.com", "Zest requires HTTPS except for loopback development servers"},
        OriginCase{"http://127.0.0.1.example.com", "Zest requires HTTPS except for loopback development servers"},
        OriginCase{"http://128.0.0.1", "Zest requires HTTPS except for loopback development servers"},
        OriginCase{"ftp://localhost", "Zest requires HTTPS except for loopback development servers"}));

TEST(RequestUrl, JoinsAValidPathToTheOriginAndRefusesTheRest) {
  // Trailing slashes on the origin are trimmed before the path is appended, and . segments pass
  // unchanged. A .. segment, a query, a fragment or a missing leading slash makes the path
  // invalid.
  EXPECT_EQ(request_url("https://cloud.example.com//", "/api/v1/zest/identity"),
            "https://cloud.example.com/api/v1/zest/identity");
  EXPECT_EQ(request_url("http://localhost:8787", "/api/./v1"), "http://localhost:8787/api/./v1");
  for (const char* path : {"", "api/v1", "/api/../admin", "/api/v1?x=1", "/api/v1#frag", "/.."}) {
    const auto url = request_url("https://cloud.example.com", path);
    ASSERT_FALSE(url) << path;
    EXPECT_EQ(url.error().message, "The Zest request path is invalid") << path;
  }
  // The origin's HTTPS rule still applies when only a path is being joined.
  EXPECT_EQ(request_url("http://cloud.example.com", "/x").error().message,
            "Zest requires HTTPS except for loopback development servers");
}

// ---- the service error mapping ----------------------------------------------------------------

struct ServiceCase {
  const char* name;
  std::uint16_t status;
  std::string body;
  const char* code;
  std::string message;
};

class ServiceMapping : public testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceMapping, ReadsTheAnswer) {
  const auto& c = GetParam();
  // Whatever the body holds, the status passes through as the error's status.
  EXPECT_EQ(map_service_error(c.status, c.body, kKey), (ServiceError{c.code, c.message, c.status}));
}

// 300 characters, longer than the 256 a service message is cut to.
const std::string k300(300, 'm');

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceMapping,
    testing::Values(
        ServiceCase{"Unauthorized", 401, "", "auth", "The Zest API key is invalid, expired, or revoked"},
        ServiceCase{"Forbidden", 403, "not json", "auth", "The Zest API key is invalid, expired, or revoked"},
        ServiceCase{"NotFound", 404, "{}", "not_found", "The requested Zest resource was not found"},
        ServiceCase{"Timeout", 408, "", "retryable", "The Zest service is temporarily unavailable"},
        ServiceCase{"Conflict", 409, "", "conflict", "The Zest relationship changed"},
        ServiceCase{"TooLarge", 413, "", "payload_too_large", "The message is too large"},
        ServiceCase{"RateLimited", 429, "", "rate_limited", "Live Send rate limit reached"},
        ServiceCase{"ServerError", 503, "", "retryable", "The Zest service is temporarily unavailable"},
        ServiceCase{"Other", 418, "", "request_failed", "The Zest request could not be completed"},
        ServiceCase{"ErrorString", 400, R"({"error":"user_not_found"})", "user_not_found",
                    "The Zest request could not be completed"},
        ServiceCase{"ErrorObject", 403, R"({"error":{"code":"not_contact"}})", "not_contact",
                    "Recipient is not an accepted contact"},
        ServiceCase{"TopLevel", 400, R"({"code":" self_request ","message":"  You cannot add yourself  "})",
                    "self_request", "You cannot add yourself"},
        ServiceCase{"ObjectMessageOnly", 400, R"({"error":{"code":"x"},"message":"top"})", "x",
                    "The Zest request could not be completed"},
        ServiceCase{"CodeWithSpace", 500, R"({"code":"bad code"})", "retryable",
                    "The Zest service is temporarily unavailable"},
        ServiceCase{"CodeTooLong", 400, R"({"code":")" + std::string(65, 'a') + R"("})", "request_failed",
                    "The Zest request could not be completed"},
        ServiceCase{"CodeNotAString", 409, R"({"code":7,"message":9})", "conflict", "The Zest relationship changed"},
        ServiceCase{"LongMessageCut", 400, R"({"message":")" + k300 + R"("})", "request_failed", std::string(256, 'm')},
        ServiceCase{"ControlOnly", 400, R"({"message":"\u0001\u0007\u009f"})", "request_failed",
                    "The Zest request could not be completed"},
        ServiceCase{"ControlStripped", 400, R"({"message":"a\u0000b\u007fc\u0085d é"})", "request_failed", "abcd é"},
        ServiceCase{"CodeEchoesKey", 401, R"({"code":")" + std::string(kKey) + R"("})", "auth",
                    "The Zest API key is invalid, expired, or revoked"},
        ServiceCase{"MessageEchoesKey", 400, R"({"message":"your key )" + std::string(kKey) + R"( is bad"})",
                    "request_failed", "The Zest request could not be completed"},
        // The key split by a control character becomes whole once they are stripped.
        ServiceCase{
            "MessageEchoesKeyAfterStripping", 400,
            R"({"message":")" + std::string(kKey.substr(0, 10)) + R"(\u0001)" + std::string(kKey.substr(10)) + R"("})",
            "request_failed", "The Zest request could not be completed"}),
    [](const testing::TestParamInfo<ServiceCase>& param) { return std::string(param.param.name); });

// ---- the preference error mapping ----------------------------------------------------------------

TEST(PreferenceMapping, GoesByUpdateRequiredThenStatus) {
  // Reduces a mapping to its code; the body defaults to absent.
  const auto code = [](std::uint16_t status, const std::optional<Json>& body = std::nullopt) {
    return map_preference_error(status, body, kKey).code;
  };
  // app_update_required in the body wins over any status, even 200.
  EXPECT_EQ(code(409, Json{{"code", "app_update_required"}}), "app_update_required");
  EXPECT_EQ(code(200, Json{{"code", "app_update_required"}}), "app_update_required");
  for (const std::uint16_t s : std::initializer_list<std::uint16_t>{401, 403}) EXPECT_EQ(code(s), "auth") << s;
  // 408, 425, 429 and 500 through 599 are retryable; 600 falls outside that range.
  for (const std::uint16_t s : std::initializer_list<std::uint16_t>{408, 425, 429, 500, 599})
    EXPECT_EQ(code(s), "retryable") << s;
  EXPECT_EQ(code(409), "conflict");
  EXPECT_EQ(code(428), "precondition-required");
  // Any other status, including 600, is a validation error.
  for (const std::uint16_t s : std::initializer_list<std::uint16_t>{400, 404, 422, 600})
    EXPECT_EQ(code(s), "validation") << s;
}

TEST(PreferenceMapping, TakesTheMessageFromTheBodyOnlyWhenItMayBeShown) {
  const auto message = [](std::uint16_t status, const std::optional<Json>& body) {
    return map_preference_error(status, body, kKey).message;
  };
  // A blank message falls back to "Zest cloud returned" followed by the status.
  EXPECT_EQ(message(428, Json{{"message", "   "}}), "Zest cloud returned 428");
  EXPECT_EQ(message(400, Json("plain words")), "plain words");
  // An empty message is skipped, and error is tried before detail; a plain string body is the
  // message itself.
  EXPECT_EQ(message(400, Json{{"message", ""}, {"error", "from error"}, {"detail", "from detail"}}), "from error");
  EXPECT_EQ(message(400, Json{{"detail", "only detail"}}), "only detail");
  EXPECT_EQ(message(500, std::nullopt), "Zest cloud returned 500");
  // A message holding the key falls back to the status text, and a tab character is stripped like
  // any other control character.
  EXPECT_EQ(message(400, Json{{"message", "key " + std::string(kKey)}}), "Zest cloud returned 400");
  EXPECT_EQ(message(400, Json{{"message", "tab\there"}}), "tabhere");
}

TEST(PreferenceMapping, KeepsTheBodyForThePageUnlessItEchoesTheKey) {
  const Json conflict{{"expectedRevision", "1"}, {"actualRevision", "2"}};
  const PreferenceError error = map_preference_error(409, conflict, kKey);
  // The body is kept for the page, and to_wire writes status, code, message and body in that
  // order.
  EXPECT_EQ(error.body, conflict);
  EXPECT_EQ(error.status, 409);
  EXPECT_EQ(to_wire(error).dump(),
            R"({"status":409,"code":"conflict","message":"Zest cloud returned 409","body":)" + conflict.dump() + "}");
  // The key nested anywhere in the body removes the whole body.
  EXPECT_EQ(map_preference_error(409, Json{{"current", {{"note", std::string(kKey)}}}}, kKey).body, std::nullopt);
  // A ServiceError goes out with a null status and no body field.
  EXPECT_EQ(to_wire(ServiceError{"auth", "m", std::nullopt}).dump(), R"({"status":null,"code":"auth","message":"m"})");
}

TEST(EchoesKey, FindsTheKeyAnywhereInTheCompactText) {
  // The key is found inside a nested value and as an object key, since the search runs over the
  // compact dump.
  EXPECT_TRUE(echoes_key(Json{{"a", {1, "xx" + std::string(kKey) + "yy"}}}, kKey));
  EXPECT_TRUE(echoes_key(Json{{std::string(kKey), 1}}, kKey));
  EXPECT_FALSE(echoes_key(Json{{"zestId", "abc123"}}, kKey));
  // A body that cannot be dumped counts as echoing the key.
  EXPECT_TRUE(echoes_key(Json("\xff\xfe"), kKey)) << "text that cannot be written out is not passed on";
}

// ---- cancellation ----------------------------------------------------------------------------

TEST(Cancellation, ReachesARunningRequestOnceAndNotAFinishedOne) {
  CancellationRegistry registry;
  auto token = registry.register_request("a");
  ASSERT_TRUE(token);
  EXPECT_FALSE((*token)->cancelled());
  // cancel returns true only while a registered request has not finished; release hands back the
  // token so the id is freed.
  EXPECT_TRUE(registry.cancel("a"));
  EXPECT_TRUE((*token)->cancelled());
  registry.release("a", *token);

  auto finished = registry.register_request("b");
  ASSERT_TRUE(finished);
  (*finished)->finish();
  EXPECT_FALSE(registry.cancel("b")) << "the request had already finished";
}

TEST(Cancellation, ACancellationThatComesFirstStopsTheRequestAsItStarts) {
  CancellationRegistry registry;
  // A cancellation with no request yet is remembered and still returns true; the next
  // register_request for that id starts already cancelled.
  EXPECT_TRUE(registry.cancel("early"));
  auto token = registry.register_request("early");
  ASSERT_TRUE(token);
  EXPECT_TRUE((*token)->cancelled());
  registry.release("early", *token);
  // Used up: the next request with the id runs.
  auto next = registry.register_request("early");
  ASSERT_TRUE(next);
  EXPECT_FALSE((*next)->cancelled());
}

TEST(Cancellation, ASecondRunningRequestWithTheSameIdIsRefusedAndTheFirstKeepsRunning) {
  CancellationRegistry registry;
  auto first = registry.register_request("same");
  ASSERT_TRUE(first);
  const auto second = registry.register_request("same");
  ASSERT_FALSE(second);
  // A second registration of a running id fails with a validation error and leaves the first token
  // uncancelled.
  EXPECT_EQ(second.error(), (PreferenceError{"validation", "Duplicate cloud request id", std::nullopt, std::nullopt}));
  EXPECT_FALSE((*first)->cancelled());
  EXPECT_TRUE(registry.cancel("same"));
  EXPECT_TRUE((*first)->cancelled());
}

TEST(Cancellation, AnOlderRequestEndingLeavesANewerOneWithItsIdAlone) {
  CancellationRegistry registry;
  auto old = registry.register_request("id");
  ASSERT_TRUE(registry.cancel("id"));
  // Once the old request is cancelled, a newer one may register under the same id.
  auto newer = registry.register_request("id");
  ASSERT_TRUE(newer);
  // release is given the old token, so it removes only the old entry and leaves the newer
  // registration alone.
  registry.release("id", *old);
  EXPECT_TRUE(registry.cancel("id"));
  EXPECT_TRUE((*newer)->cancelled()) << "the newer request was still registered";
}

TEST(Cancellation, EarlyIdsAreForgottenPastTheLimit) {
  CancellationRegistry registry;
  // Records kEarlyLimit plus one early cancellations, id0 through id followed by the limit, one
  // past the limit.
  for (std::size_t i = 0; i <= CancellationRegistry::kEarlyLimit; ++i) registry.cancel("id" + std::to_string(i));
  registry.cancel("last");  // the list was past its limit: it starts over with this one
  auto forgotten = registry.register_request("id0");
  auto kept = registry.register_request("last");
  ASSERT_TRUE(forgotten && kept);
  // id0 was forgotten when the list started over, so it runs uncancelled while last stays
  // cancelled.
  EXPECT_FALSE((*forgotten)->cancelled());
  EXPECT_TRUE((*kept)->cancelled());
}

}  // namespace
}  // namespace zest::cloud
