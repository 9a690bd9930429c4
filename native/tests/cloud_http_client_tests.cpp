// The client against a real socket on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cloud/http_client.hpp"
#include "cloud_support.hpp"

namespace zest::cloud {
namespace {

using namespace std::chrono_literals;
using test::answer;
using test::ScriptedServer;

// The fields are version, platform, os and arch, in that order, as the headers checked below show.
const PlatformHeaders kHeaders{"1.4.0", "linux", "linux", "x64"};

TEST(HttpClient, SendsTheHeadersEveryRequestCarriesAndTheJsonBody) {
  ScriptedServer server(answer("200 OK", R"({"ok":true})"));
  const HttpClient client(kHeaders);
  // server.url() with no path gives /api/v1/zest/identity, as the request line checked below
  // shows.
  HttpRequest request{.method = "PUT", .url = server.url(), .bearer = "the-key", .json = Json{{"b", 1}, {"a", "x"}}};
  const auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(response->content_type, "application/json");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  for (const char* line :
       {"PUT /api/v1/zest/identity HTTP/1.1\r\n", "\r\nx-zest-version: 1.4.0\r\n", "\r\nx-zest-platform: linux\r\n",
        "\r\nx-zest-os: linux\r\n", "\r\nx-zest-arch: x64\r\n", "\r\nAccept: application/json\r\n",
        "\r\nAuthorization: Bearer the-key\r\n", "\r\nContent-Type: application/json\r\n"})
    EXPECT_NE(sent[0].find(line), std::string::npos) << line << " in\n" << sent[0];
  // The body is compared with the same Json's dump, so the test holds whatever key order dump
  // produces.
  EXPECT_TRUE(sent[0].ends_with("\r\n\r\n" + Json{{"b", 1}, {"a", "x"}}.dump()));
}

TEST(HttpClient, AGetWithoutAKeyCarriesNoAuthorizationOrBody) {
  ScriptedServer server(answer("200 OK", "{}"));
  // A request with neither a bearer nor a json body sends neither Authorization nor Content-Type.
  ASSERT_TRUE(HttpClient(kHeaders).send(HttpRequest{.url = server.url()}));
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("Authorization"), std::string::npos);
  EXPECT_EQ(sent[0].find("Content-Type"), std::string::npos);
}

TEST(HttpClient, ARedirectIsAnAnswerNotAJourney) {
  ScriptedServer elsewhere(answer("200 OK", "{}"));
  // The redirect points at a live second server, so any follow-up request would be recorded there.
  ScriptedServer server(answer("302 Found", "", "Location: " + elsewhere.url() + "\r\n"));
  const auto response = HttpClient(kHeaders).send(HttpRequest{.url = server.url(), .bearer = "the-key"});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 302);
  EXPECT_TRUE(elsewhere.requests().empty()) << "the key must not travel to the redirect's host";
}

TEST(HttpClient, NoContentIsAnEmptyBody) {
  // No Content-Length is given for 204, and the body still comes back empty rather than as an
  // error.
  ScriptedServer server("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  const auto response = HttpClient(kHeaders).send(HttpRequest{.url = server.url()});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 204);
  EXPECT_EQ(response->body, "");
}

TEST(HttpClient, AnAnswerOverTheCapIsRefusedWhetherDeclaredOrNot) {
  // max_body is 64 bytes. A declared body of 65 is refused, as is an undeclared body of 100
  // counted while reading, and exactly 64 is accepted.
  const HttpClient client(kHeaders, HttpClientOptions{.max_body = 64});
  ScriptedServer declared(answer("200 OK", std::string(65, 'x')));
  const auto first = client.send(HttpRequest{.url = declared.url()});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, TransportError::Kind::too_large);
  // No length given: it is counted as it arrives.
  ScriptedServer streamed("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(100, 'x'));
  const auto second = client.send(HttpRequest{.url = streamed.url()});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, TransportError::Kind::too_large);
  ScriptedServer exact(answer("200 OK", std::string(64, 'x')));
  EXPECT_TRUE(client.send(HttpRequest{.url = exact.url()}));
}

TEST(HttpClient, AServerThatNeverAnswersRunsIntoTheLimit) {
  // An empty script means the server accepts the connection but never answers.
  ScriptedServer server("");
  const auto started = std::chrono::steady_clock::now();
  const auto response = HttpClient(kHeaders, HttpClientOptions{.limit = 300ms}).send(HttpRequest{.url = server.url()});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportError::Kind::timeout);
  // The elapsed time is at least the 300ms limit, so the timeout is not raised early.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST(HttpClient, ACancellationStopsAWaitingRequest) {
  ScriptedServer server("");
  CancellationRegistry registry;
  auto token = registry.register_request("r1");
  ASSERT_TRUE(token);
  std::thread canceller([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    registry.cancel("r1");
  });
  const auto response = HttpClient(kHeaders).send(HttpRequest{.url = server.url(), .cancellation = *token});
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportError::Kind::cancelled);
}

TEST(HttpClient, ARequestCancelledBeforeItStartsSendsNothing) {
  ScriptedServer server(answer("200 OK", "{}"));
  CancellationRegistry registry;
  // The cancel comes before registration. The token is still issued, but it starts out cancelled.
  registry.cancel("early");
  auto token = registry.register_request("early");
  ASSERT_TRUE(token);
  const auto response = HttpClient(kHeaders).send(HttpRequest{.url = server.url(), .cancellation = *token});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportError::Kind::cancelled);
  // Cancellation is checked before connecting, so the server never sees a request.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, NobodyListeningIsATransportFailure) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so nothing is listening at url afterwards.
    ScriptedServer gone(answer("200 OK", "{}"));
    url = gone.url();
  }
  const auto response = HttpClient(kHeaders).send(HttpRequest{.url = url});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportError::Kind::failed);
  // A failed transport carries a non-empty description.
  EXPECT_FALSE(response.error().text.empty());
}

TEST(HttpClient, ThisBuildNamesItsOwnPlatform) {
  const PlatformHeaders headers = this_build();
  // These checks only hold on a Linux build, on x64 or arm64.
  EXPECT_EQ(headers.platform, "linux");
  EXPECT_EQ(headers.os, "linux");
  EXPECT_TRUE(headers.arch == "x64" || headers.arch == "arm64") << headers.arch;
  // ZEST_VERSION is the build's version macro, the value sent in x-zest-version.
  EXPECT_EQ(headers.version, ZEST_VERSION);
}

}  // namespace
}  // namespace zest::cloud
