// Identity, compatibility and update pages against a scripted service on loopback.
#include <gtest/gtest.h>

#include <string>

#include "cloud/identity.hpp"
#include "cloud_support.hpp"

namespace zest::cloud {
namespace {

using test::answer;
using test::ScriptedServer;

// The same 64-character key as the other cloud suites. Here it is only ever returned by
// stored_key.
const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";

// Trims the trailing slash to get scheme, host and port as the origin.
std::string origin_of(const ScriptedServer& server) {
  const std::string url = server.url("/");
  return url.substr(0, url.size() - 1);
}

// A KeyReader that always succeeds with kKey, so these tests need no keyring or store.
KeyReader stored_key() {
  return [] { return std::expected<std::optional<std::string>, std::string>(kKey); };
}

TEST(Identity, AnswersTheNormalizedZestIdOnly) {
  ScriptedServer server(answer("200 OK", R"({"data":{"identity":{"zestId":" ABC123 ","username":"alice"}}})"));
  const HttpClient http;
  const auto identity = get_identity(ZestRequests(origin_of(server), http, stored_key()));
  ASSERT_TRUE(identity) << identity.error().message;
  // Only zestId survives, normalized to "abc123". The username is dropped from the result.
  EXPECT_EQ(identity->dump(), R"({"zestId":"abc123"})");
}

TEST(Identity, AMalformedIdOrAFailedRequestIsAnError) {
  const HttpClient http;
  // The cases are a five-character id, one with 'g', an identity that is a string, and an array.
  // All give the same invalid_response error with no status.
  for (const char* body : {R"({"zestId":"abc12"})", R"({"zestId":"abc12g"})", R"({"identity":"abc123"})", "[]"}) {
    ScriptedServer server(answer("200 OK", body));
    const auto identity = get_identity(ZestRequests(origin_of(server), http, stored_key()));
    ASSERT_FALSE(identity) << body;
    EXPECT_EQ(identity.error(),
              (ServiceError{"invalid_response", "Invalid Zest cloud identity response", std::nullopt}));
  }
  ScriptedServer refusing(answer("401 Unauthorized", "{}"));
  // A 401 from the service gives the auth code.
  EXPECT_EQ(get_identity(ZestRequests(origin_of(refusing), http, stored_key())).error().code, "auth");
}

TEST(Compatibility, TwoHundredAndFourOhThreeBothCarryTheAnswerAndNoKeyIsSent) {
  const HttpClient http;
  const std::string record = R"({"app":"zest","compatible":false,"updateState":"required"})";
  // 200 and 403 both return the record unchanged. The request carries no Authorization header but
  // does carry the version header from the default HttpClient.
  for (const char* status : {"200 OK", "403 Forbidden"}) {
    ScriptedServer server(answer(status, record));
    const auto compatibility = get_app_compatibility(http, origin_of(server));
    ASSERT_TRUE(compatibility) << status;
    EXPECT_EQ(*compatibility, Json::parse(record));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("GET /api/v1/apps/compatibility HTTP/1.1\r\n"));
    EXPECT_EQ(sent[0].find("Authorization"), std::string::npos);
    EXPECT_NE(sent[0].find("x-zest-version: 1.4.0\r\n"), std::string::npos);
  }
}

TEST(Compatibility, OtherAnswersAreErrors) {
  const HttpClient http;
  ScriptedServer broken(answer("403 Forbidden", "<html>"));
  EXPECT_EQ(get_app_compatibility(http, origin_of(broken)).error(),
            (ServiceError{"invalid_response", "Invalid compatibility response", 403}));
  ScriptedServer failing(answer("500 Internal Server Error", R"({"code":"app_update_required"})"));
  EXPECT_EQ(get_app_compatibility(http, origin_of(failing)).error(),
            (ServiceError{"app_update_required", "The Zest request could not be completed", 500}));
  std::string gone;
  {
    ScriptedServer closed(answer("200 OK", "{}"));
    gone = origin_of(closed);
  }
  // With nothing listening at the origin, the failure is retryable with no status.
  EXPECT_EQ(get_app_compatibility(http, gone).error(),
            (ServiceError{"retryable", "The compatibility check failed", std::nullopt}));
  // The plain-http origin on a non-loopback host fails with code configuration.
  EXPECT_EQ(get_app_compatibility(http, "http://cloud.example.com").error().code, "configuration");
}

TEST(UpdateUrl, OnlyHttpsOnTheServiceDomainOrASubdomain) {
  EXPECT_TRUE(check_update_url("https://zest.example.com/download", "zest.example.com"));
  // Subdomains are accepted and the host compares case-insensitively. The refused list covers
  // plain http, a suffix without a dot, a lookalike host ending elsewhere, the domain only inside
  // the query, and a file URL.
  EXPECT_TRUE(check_update_url("https://downloads.zest.example.com/x", "zest.example.com"));
  EXPECT_TRUE(check_update_url("https://ZEST.example.com", "zest.example.com"));
  for (const char* refused :
       {"http://zest.example.com/download", "https://badzest.example.com/", "https://zest.example.com.evil.test/",
        "https://evil.test/?u=https://zest.example.com", "file:///etc/passwd"})
    EXPECT_EQ(check_update_url(refused, "zest.example.com"), std::unexpected(std::string("Update URL is not allowed")))
        << refused;
  // Unparsable text is refused too. The test only checks that it fails, not which message it
  // gives.
  EXPECT_FALSE(check_update_url("not a url", "zest.example.com"));
}

}  // namespace
}  // namespace zest::cloud
