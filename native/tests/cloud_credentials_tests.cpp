// The API key against a real SQLite file, the in-memory keyring and a scripted service on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cloud/credentials.hpp"
#include "cloud_support.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::cloud {
namespace {

using test::answer;
using test::ScriptedServer;

// This is a 64-character key: "zestkey_" (8 characters), 12 letters, "_" at index 20, then 43 more
// characters. AKeyOfTheWrongFormNeverLeaves changes it one position at a time.
const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";

class CredentialsTest : public store::test::StoreTest {
 protected:
  // Trims the trailing slash of server.url("/") to get scheme, host and port as the origin.
  std::string origin_of(const ScriptedServer& server) {
    const std::string url = server.url("/");
    return url.substr(0, url.size() - 1);
  }
  // Each call stands up its own server, which lives only for this call. Its recorded requests are
  // copied into sent before it is destroyed, so tests can check what was sent after the fact.
  std::expected<void, PreferenceError> connect(const std::string& answer_text, const std::string& key = kKey) {
    ScriptedServer server(answer_text);
    auto result = credentials().set_api_key(key, http, origin_of(server));
    sent = server.requests();
    return result;
  }
  // Records a failure if the read errored, then returns nullopt so the caller's comparison also
  // fails instead of throwing.
  std::optional<std::string> read_ok() {
    auto read = credentials().read_key();
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
  }
  // On an unexpected success, returns "(no error)" so the mismatch shows up in the comparison
  // message.
  std::string read_error() {
    auto read = credentials().read_key();
    EXPECT_FALSE(read);
    return read ? std::string("(no error)") : read.error();
  }
  // Built on first use, so a test can first prime keyring failures, an old secret or a legacy
  // entry, and the Credentials object is then made against that state.
  Credentials& credentials() {
    if (!made) made.emplace(*store_, keyring, "zestkey_");
    return *made;
  }

  platform::fake::FakeCredentialStore keyring;
  HttpClient http;
  std::optional<Credentials> made;
  std::vector<std::string> sent;
};

TEST(ZestId, IsNormalizedAndFoundUnderItsEnvelopes) {
  // Surrounding spaces are trimmed and letters lowercased. "abc12" is refused at five characters
  // and "abc12g" for its 'g', while "abc123" and "00ff00" pass.
  EXPECT_EQ(normalize_zest_id(" ABC123 "), "abc123");
  EXPECT_EQ(normalize_zest_id("abc12"), std::nullopt);
  EXPECT_EQ(normalize_zest_id("abc12g"), std::nullopt);
  // zest_id_of looks under data.identity, then identity, then the top level, and normalizes what
  // it finds. A non-string zestId or a non-object document gives nullopt.
  EXPECT_EQ(zest_id_of(Json::parse(R"({"data":{"identity":{"zestId":" ABC123 ","username":"a"}}})")), "abc123");
  EXPECT_EQ(zest_id_of(Json::parse(R"({"identity":{"zestId":"00ff00"}})")), "00ff00");
  EXPECT_EQ(zest_id_of(Json::parse(R"({"zestId":"00ff00"})")), "00ff00");
  EXPECT_EQ(zest_id_of(Json::parse(R"({"zestId":7})")), std::nullopt);
  EXPECT_EQ(zest_id_of(Json::parse(R"([1])")), std::nullopt);
}

TEST_F(CredentialsTest, AKeyTheServiceKnowsIsKeptInTheKeyringOnly) {
  // The key is sent with leading spaces and a trailing newline. Both the keyring copy and the
  // Authorization header carry it trimmed.
  ASSERT_TRUE(connect(answer("200 OK", R"({"data":{"identity":{"zestId":"abc123"}}})"), "  " + kKey + "\n"));
  EXPECT_EQ(keyring.secret, kKey);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("GET /api/v1/zest/identity HTTP/1.1\r\n"));
  EXPECT_NE(sent[0].find("Authorization: Bearer " + kKey + "\r\n"), std::string::npos);
  // Nowhere in the database's bytes, its write-ahead log included.
  for (const auto& file : {dir_.db(), std::filesystem::path(dir_.db().string() + "-wal")}) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kKey), std::string::npos) << file;
  }
}

// name only becomes the test-name suffix, through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct RefusalCase {
  const char* name;
  std::string answer;
  PreferenceError error;
};

class Refusals : public CredentialsTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, KeepNothing) {
  const auto& c = GetParam();
  // The keyring already holds a key, and every refusal must leave it exactly as it was.
  keyring.secret = "the old key";
  const auto result = connect(c.answer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.error);
  EXPECT_EQ(keyring.secret, "the old key");
}

// Builds the expected PreferenceError. status and body default so that the transport and format
// cases can leave them empty.
PreferenceError refusal(const char* code, std::string message, std::optional<std::uint16_t> status,
                        std::optional<Json> body = std::nullopt) {
  return PreferenceError{code, std::move(message), status, std::move(body)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"Unknown", answer("401 Unauthorized", R"({"error":"x"})"),
                    refusal("auth", "The API key is invalid, expired, or revoked", 401)},
        RefusalCase{"Forbidden", answer("403 Forbidden", ""),
                    refusal("auth", "The API key is invalid, expired, or revoked", 401)},
        RefusalCase{
            "UpdateRequired", answer("403 Forbidden", R"({"code":"app_update_required"})"),
            refusal("app_update_required", "Zest cloud returned 403", 403, Json{{"code", "app_update_required"}})},
        RefusalCase{"Busy", answer("503 Service Unavailable", "{}"),
                    refusal("retryable", "Could not validate the API key: sync server returned 503", 503)},
        RefusalCase{"Precondition", answer("428 Precondition Required", "{}"),
                    refusal("precondition-required", "Could not validate the API key: sync server returned 428", 428)},
        RefusalCase{"Redirect", answer("302 Found", "", "Location: https://elsewhere.example/\r\n"),
                    refusal("validation", "Could not validate the API key: sync server returned 302", 302)},
        RefusalCase{
            "NotJson", answer("200 OK", "<html>"),
            refusal("validation", "Could not validate the API key: invalid Cloud identity response", std::nullopt)},
        RefusalCase{
            "NoZestId", answer("200 OK", R"({"zestId":"nope"})"),
            refusal("validation", "Could not validate the API key: invalid Cloud identity response", std::nullopt)},
        RefusalCase{
            "EchoedKey", answer("200 OK", R"({"zestId":"abc123","key":")" + kKey + R"("})"),
            refusal("validation", "Could not validate the API key: invalid Cloud identity response", std::nullopt)}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST_F(CredentialsTest, AKeyOfTheWrongFormNeverLeaves) {
  // The cases, traced by index: "short"; 'y' at index 6 changed to 'X'; the '_' at index 20
  // replaced by '-'; the last of the 64 characters made '!'; and a 65th character added.
  for (const std::string& bad : {std::string("short"), "zestkeX" + kKey.substr(7),
                                 kKey.substr(0, 20) + "-" + kKey.substr(21), kKey.substr(0, 63) + "!", kKey + "a"}) {
    const auto result = connect(answer("200 OK", R"({"zestId":"abc123"})"), bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), refusal("validation", "Invalid API key", 422)) << bad;
    // Each of these is refused locally with 422, so the server records no request.
    EXPECT_TRUE(sent.empty()) << bad;
  }
}

TEST_F(CredentialsTest, AKeyringThatRefusesTheKeySaysSo) {
  // The service accepts the key, but saving it fails. That failure is reported as retryable with
  // no status.
  keyring.write_failure = "The API key could not be saved in the system keyring: locked";
  const auto result = connect(answer("200 OK", R"({"zestId":"abc123"})"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            refusal("retryable", "The API key could not be saved in the system keyring: locked", std::nullopt));
}

TEST_F(CredentialsTest, OneCredentialChangeAtATime) {
  // Holding the gate stands in for another credential operation in progress. The token is released
  // when held goes out of scope at the end of the test.
  const auto held = credentials().gate().take();
  ASSERT_TRUE(held);
  const auto result = connect(answer("200 OK", R"({"zestId":"abc123"})"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            refusal("retryable", "A Cloud credential operation is already in progress; try again", std::nullopt));
  // The gate is checked before any network traffic, so nothing was sent.
  EXPECT_TRUE(sent.empty());
  const auto cleared = credentials().clear_api_key();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "A Cloud credential operation is already in progress; try again");
}

TEST_F(CredentialsTest, APlaintextKeyFromAnEarlierReleaseMovesIntoTheKeyringAndLeavesTheDatabase) {
  // A legacy plaintext entry is moved by the first read: it is copied into the keyring and then
  // deleted from the store.
  set_ok(kLegacyKeyEntry, Json(kKey));
  EXPECT_EQ(read_ok(), kKey);
  EXPECT_EQ(keyring.secret, kKey);
  EXPECT_EQ(get_ok(kLegacyKeyEntry), std::nullopt);

  // The keyring already has one: the plaintext copy is only deleted.
  set_ok(kLegacyKeyEntry, Json("an older key"));
  // The keyring wins. The read still returns the keyring key, not "an older key", and the legacy
  // entry is still deleted.
  EXPECT_EQ(read_ok(), kKey);
  EXPECT_EQ(get_ok(kLegacyKeyEntry), std::nullopt);
}

TEST_F(CredentialsTest, APlaintextKeyTheKeyringRefusesStaysWhereItWas) {
  set_ok(kLegacyKeyEntry, Json(kKey));
  // The move fails at the keyring write. The read reports the keyring's message, and the legacy
  // entry is kept rather than deleted.
  keyring.write_failure = "locked";
  EXPECT_EQ(read_error(), "locked");
  EXPECT_EQ(get_ok(kLegacyKeyEntry), Json(kKey)) << "not lost";
}

TEST_F(CredentialsTest, ALegacyEntryThatIsNotTextFailsTheRead) {
  // A legacy entry holding a number fails with the format message.
  set_ok(kLegacyKeyEntry, Json(42));
  EXPECT_EQ(read_error(), "The saved API key has an invalid format");
  // With the keyring read also failing, that failure is reported in place of the format message.
  keyring.read_failure = "The system keyring could not be read: no bus";
  EXPECT_EQ(read_error(), "The system keyring could not be read: no bus");
}

TEST_F(CredentialsTest, ClearingRemovesTheKeyAndTheSyncBookkeeping) {
  keyring.secret = kKey;
  set_ok(kLegacyKeyEntry, Json(kKey));
  set_ok("lastSyncMs", Json(5));
  set_ok("lastSyncError", Json("x"));
  set_ok("other", Json(1));
  // Clearing erases the keyring secret and deletes the three entries checked below. Unrelated
  // entries such as "other" are left alone.
  ASSERT_TRUE(credentials().clear_api_key());
  EXPECT_EQ(keyring.secret, std::nullopt);
  for (const char* gone : {"cloudApiKey", "lastSyncMs", "lastSyncError"}) EXPECT_EQ(get_ok(gone), std::nullopt) << gone;
  EXPECT_EQ(get_ok("other"), Json(1));
  // When the keyring refuses to erase, clear_api_key fails with the keyring's own message.
  keyring.erase_failure = "The API key could not be removed from the system keyring: locked";
  const auto refused = credentials().clear_api_key();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The API key could not be removed from the system keyring: locked");
}

}  // namespace
}  // namespace zest::cloud
