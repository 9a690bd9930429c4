// The cloud client against the reference service itself, over loopback: what the service's
// test knobs make it answer must come out of the generic request path as the value or the
// error the page shows, with the key never in it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "cloud/identity.hpp"
#include "cloud/zest_requests.hpp"
#include "reference_service.hpp"

namespace zest::cloud {

// Found by googletest through argument-dependent lookup in ServiceError's namespace, so failed
// comparisons print code, message and status instead of bytes.
void PrintTo(const ServiceError& error, std::ostream* out) {
  *out << error.code << " \"" << error.message << "\" " << (error.status ? std::to_string(*error.status) : "no status");
}

namespace {

using test::ReferenceService;
using namespace std::chrono_literals;

constexpr const char* kIdentityRoute = "GET /api/v1/zest/identity";

// The service's identity answer: {"data": {"identity": {"zestId": …, …}}}.
std::string zest_id_in(const Json& answer) {
  // value() gives "" when zestId is absent, while at() throws if data or identity is missing.
  return answer.at("data").at("identity").value("zestId", "");
}

KeyReader stored(const std::string& key) {
  return [key] { return std::expected<std::optional<std::string>, std::string>(key); };
}

// One service for the suite: starting Node for every case would dominate the run.
class AgainstTheService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<ReferenceService>();
    alice = service->create_account("alice");
  }
  static void TearDownTestSuite() { service.reset(); }
  // Knobs are reset after each case so that one case's knob does not bend the next case's answer.
  void TearDown() override { service->reset_knobs(); }

  // Defaults to a fresh HttpClient and no cancellation token.
  static std::expected<Json, ServiceError> identity(const HttpClient& http = HttpClient(),
                                                    std::shared_ptr<CancellationToken> cancellation = nullptr) {
    return ZestRequests(service->origin(), http, stored(alice.api_key))
        .authenticated("GET", "/identity", std::nullopt, std::move(cancellation));
  }

  static inline std::unique_ptr<ReferenceService> service;
  static inline ReferenceService::Account alice;
};

struct KnobCase {
  const char* name;
  Json knob;
  // Left empty: the answer must be what the service's error mapping makes of the knob's status
  // and body, so the status and body crossed the wire intact.
  std::optional<std::expected<Json, ServiceError>> expected;
};

class Knobs : public AgainstTheService, public testing::WithParamInterface<KnobCase> {};

std::unexpected<ServiceError> failure(const char* code, const char* message, std::optional<std::uint16_t> status) {
  return std::unexpected(ServiceError{code, message, status});
}

TEST_P(Knobs, ComeOutAsTheValueOrTheErrorThePageShows) {
  const auto& c = GetParam();
  // An empty knob leaves the route answering normally.
  if (!c.knob.empty()) service->knob(kIdentityRoute, c.knob);
  const auto result = identity();
  std::expected<Json, ServiceError> expected = Json::object();
  if (c.expected) {
    expected = *c.expected;
  } else if (!c.knob.empty()) {
    // The expected error is rebuilt from the knob's own status and body; for echoKey cases the key
    // is added under "echoedKey", the form this expectation assumes the service sends, so the
    // mapping sees what crossed the wire.
    Json body = c.knob.at("body");
    if (c.knob.value("echoKey", false)) body["echoedKey"] = alice.api_key;
    expected = std::unexpected(map_service_error(c.knob.at("status").get<std::uint16_t>(), body.dump(), alice.api_key));
  }
  if (expected) {
    ASSERT_TRUE(result) << result.error().message;
    // With no knob, only the zestId is compared, since the real identity carries other members.
    if (c.knob.empty()) {
      EXPECT_EQ(zest_id_in(*result), alice.zest_id) << result->dump();
    } else {
      EXPECT_EQ(*result, *expected);
    }
  } else {
    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error(), expected.error());
    // Whatever the error, the key must not appear in its message.
    EXPECT_EQ(result.error().message.find(alice.api_key), std::string::npos);
  }
}

// The {"error": {"code", "message"}} shape the knob cases send as a body.
Json error_body(const char* code, const char* message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Knobs,
    testing::Values(
        KnobCase{"TheAccount", Json::object(), std::nullopt}, KnobCase{"NoContent", {{"status", 204}}, Json::object()},
        KnobCase{"NotJson", {{"rawBody", "<html>"}}, failure("invalid_response", "Invalid Zest response", 200)},
        KnobCase{"WrongContentType",
                 {{"body", {{"zestId", "abc123"}}}, {"contentType", "text/html"}},
                 failure("invalid_response", "Invalid Zest response", 200)},
        KnobCase{"EchoedKey",
                 {{"echoKey", true}},
                 failure("invalid_response", "The Zest response contained forbidden credential data", std::nullopt)},
        KnobCase{"ErrorEchoingTheKey",
                 {{"status", 400}, {"echoKey", true}, {"body", error_body("validation", "Bad input")}},
                 std::nullopt},
        KnobCase{"Redirect",
                 {{"status", 302}, {"body", Json::object()}},
                 failure("request_failed", "The Zest request could not be completed", 302)},
        KnobCase{"TooLarge",
                 {{"bodySize", 3 * 1024 * 1024}},
                 failure("invalid_response", "The Zest response is too large", std::nullopt)},
        KnobCase{"ValidationWithItsMessage",
                 {{"status", 400}, {"body", error_body("validation", "Bad input")}},
                 std::nullopt},
        KnobCase{"Unauthorized", {{"status", 401}, {"body", error_body("invalid_api_key", "Nope")}}, std::nullopt},
        KnobCase{"Forbidden", {{"status", 403}, {"body", {{"error", "forbidden"}}}}, std::nullopt},
        KnobCase{"UpdateRequired", {{"status", 403}, {"body", {{"code", "app_update_required"}}}}, std::nullopt},
        KnobCase{"NotFound", {{"status", 404}, {"body", Json::object()}}, std::nullopt},
        KnobCase{"Conflict", {{"status", 409}, {"body", error_body("conflict", "Changed elsewhere")}}, std::nullopt},
        KnobCase{"PreconditionRequired", {{"status", 428}, {"body", Json::object()}}, std::nullopt},
        KnobCase{"RateLimited", {{"status", 429}, {"body", Json::object()}}, std::nullopt},
        KnobCase{"ServerError", {{"status", 500}, {"body", {{"message", "boom\a \n"}}}}, std::nullopt},
        KnobCase{"Unavailable", {{"status", 503}, {"body", Json::object()}}, std::nullopt}),
    [](const testing::TestParamInfo<KnobCase>& param) { return std::string(param.param.name); });

TEST_F(AgainstTheService, AServiceThatStallsRunsIntoTheEightSecondLimit) {
  // A 12 s delay outlasts the client's 8 s limit; the elapsed-time check shows the client waited
  // the full limit rather than failing early.
  service->knob(kIdentityRoute, {{"delayMs", 12'000}});
  const auto started = std::chrono::steady_clock::now();
  const auto result = identity();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (ServiceError{"retryable", "The Zest request timed out", std::nullopt}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(AgainstTheService, ACancellationStopsTheRequestWhetherItCameBeforeOrAfterTheStart) {
  service->knob(kIdentityRoute, {{"delayMs", 5'000}});
  CancellationRegistry registry;
  const ServiceError cancelled{"retryable", "The Zest request was cancelled", std::nullopt};

  // Before: the token starts cancelled and nothing waits on the service.
  EXPECT_TRUE(registry.cancel("early"));
  auto early = registry.register_request("early");
  ASSERT_TRUE(early);
  EXPECT_EQ(identity(HttpClient(), *early).error(), cancelled);
  registry.release("early", *early);

  // After: the request is waiting on the service when the cancellation comes.
  auto late = registry.register_request("late");
  ASSERT_TRUE(late);
  // The request runs on another thread; after 300 ms it is waiting on the 5 s delay.
  auto running = std::async(std::launch::async, [token = *late] { return identity(HttpClient(), token); });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(registry.cancel("late"));
  // Four seconds is less than the 5 s delay, so being ready in time means the cancellation ended
  // the wait.
  ASSERT_EQ(running.wait_for(4s), std::future_status::ready) << "the cancellation did not stop the request";
  EXPECT_EQ(running.get().error(), cancelled);
  registry.release("late", *late);
}

TEST_F(AgainstTheService, TheCompatibilityAnswerIsReadWithoutAKey) {
  // Called with no key reader at all.
  const auto answer = get_app_compatibility(HttpClient(), service->origin());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->value("app", ""), "zest");
  EXPECT_EQ(answer->value("updateState", ""), "none");
}

// A certificate no system store trusts, made for this run by the repository's script.
std::map<std::string, std::string> self_signed(const std::filesystem::path& folder) {
  const auto script = test::service_dir().parent_path() / "scripts/test-certificate";
  // The script and folder paths are wrapped in single quotes for the shell; a nonzero exit status
  // throws.
  if (std::system(("'" + script.string() + "' '" + folder.string() + "'").c_str()) != 0)
    throw std::runtime_error("scripts/test-certificate could not make a certificate");
  return {{"TLS_CERT", (folder / "cert.pem").string()}, {"TLS_KEY", (folder / "key.pem").string()}};
}

TEST(AgainstAnUntrustedService, ASelfSignedCertificateIsRefusedBeforeTheKeyIsSent) {
  const auto folder = std::filesystem::temp_directory_path() / ("zest-tls-" + std::to_string(getpid()));
  const auto tls = self_signed(folder);
  {
    const ReferenceService service(tls);
    ASSERT_TRUE(service.origin().starts_with("https://")) << service.origin();
    // create_account works here because send() trusts TLS_CERT, while the default client below
    // does not.
    const auto alice = service.create_account("alice");

    const auto refused =
        ZestRequests(service.origin(), HttpClient(), stored(alice.api_key)).authenticated("GET", "/identity");
    ASSERT_FALSE(refused);
    // The untrusted certificate ends the request as a plain retryable failure, and nothing about
    // the key appears in it.
    EXPECT_EQ(refused.error(), (ServiceError{"retryable", "The Zest request failed", std::nullopt}));

    // The same service is fine once its certificate is trusted: the refusal was about trust.
    const HttpClient trusting(this_build(), HttpClientOptions{.ca_file = tls.at("TLS_CERT")});
    const auto accepted =
        ZestRequests(service.origin(), trusting, stored(alice.api_key)).authenticated("GET", "/identity");
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(zest_id_in(*accepted), alice.zest_id);
  }
  // The service goes out of scope at the block's end, before the certificate folder is removed.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zest::cloud
