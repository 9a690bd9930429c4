// The cloud commands as the page calls them, over a real SQLite file, the in-memory keyring and a
// scripted service on loopback.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "bridge/commands.hpp"
#include "cloud/credentials.hpp"
#include "cloud/http_client.hpp"
#include "cloud/snippet_sync.hpp"
#include "cloud_support.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::bridge {
namespace {

using cloud::test::answer;
using cloud::test::ScriptedServer;

// A key in the form Credentials accepts with the "zestkey_" prefix given in start. Whether the
// service knows it depends only on what the scripted server answers.
const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";

// StoreTest supplies store_, the SQLite-backed store that Credentials and the preference commands
// read and write.
class CloudCommandsTest : public store::test::StoreTest {
 protected:
  // Each test must call start once, before any call. Until then the two optionals are empty and
  // table holds no cloud commands.
  void start(const std::string& origin) {
    credentials.emplace(*store_, keyring, "zestkey_");
    // The key reader is a lambda over this, so every request SnippetSync makes reads the keyring
    // as it is at that moment. A key set or cleared through the commands takes effect without
    // rebuilding anything.
    snippets.emplace(*store_, http, origin, [this] { return credentials->read_key(); });
    add_cloud_commands(table, CloudContext{.store = *store_,
                                           .http = http,
                                           .cancellation = cancellation,
                                           .credentials = *credentials,
                                           .snippets = *snippets,
                                           .origin = origin,
                                           .opener = opener});
  }
  static std::string origin_of(const ScriptedServer& server) {
    const std::string url = server.url("/");
    return url.substr(0, url.size() - 1);
  }
  // The envelope the page receives: {"ok":true,"value":…} or {"ok":false,"error":…}.
  Json call(const std::string& name, Json args = Json::object()) {
    // EXPECT_NE only records the failure, so the null check below is still needed to avoid
    // dereferencing a missing command.
    const Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (command == nullptr) return nullptr;
    // Commands with a synchronous handler are answered inline. The rest go through invoke_async,
    // and the test then blocks on the promise until the Responder delivers the envelope text.
    if (command->handler) return Json::parse(encode_answer(invoke(*command, Call{name, std::move(args)})));
    // The promise lives on this stack frame. The lambda holds it by reference, which stays valid
    // because get() below does not return until set_value has run.
    std::promise<std::string> envelope;
    invoke_async(*command, Call{name, std::move(args)},
                 Responder(name, [&envelope](std::string text) { envelope.set_value(std::move(text)); }));
    return Json::parse(envelope.get_future().get());
  }

  CommandTable table;
  platform::fake::FakeCredentialStore keyring;
  platform::fake::FakeUrlOpener opener;
  cloud::HttpClient http;
  cloud::CancellationRegistry cancellation;
  // These are optional because they can only be built once start knows the origin, which for most
  // tests comes from a server created inside the test.
  std::optional<cloud::Credentials> credentials;
  std::optional<cloud::SnippetSync> snippets;
};

// The server scripts a single identity answer. It serves both the validation done by set_api_key
// and the later zest_get_identity, and " ABC123 " style ids come back lowercased as "abc123".
TEST_F(CloudCommandsTest, ConnectingAKeyShowsInTheStatusAndTheIdentity) {
  ScriptedServer server(answer("200 OK", R"({"zestId":"ABC123"})"));
  start(origin_of(server));
  EXPECT_EQ(call("get_cloud_credential_status"), Json::parse(R"({"ok":true,"value":{"ok":true,"configured":false}})"));
  EXPECT_EQ(call("set_api_key", {{"apiKey", kKey}}),
            Json::parse(R"({"ok":true,"value":{"ok":true,"configured":true}})"));
  EXPECT_EQ(call("get_cloud_credential_status")["value"]["configured"], true);
  EXPECT_EQ(call("zest_get_identity"), Json::parse(R"({"ok":true,"value":{"zestId":"abc123"}})"));
  EXPECT_EQ(call("clear_api_key"), Json::parse(R"({"ok":true,"value":{"ok":true}})"));
  // clear_api_key erases the secret from the keyring itself, not only from the status.
  EXPECT_EQ(keyring.secret, std::nullopt);
}

TEST_F(CloudCommandsTest, RefusalsCarryTheErrorThePageClassifies) {
  ScriptedServer server(answer("401 Unauthorized", "{}"));
  start(origin_of(server));
  // The refusal from validation keeps the service's 401 and a null body in the envelope's error.
  EXPECT_EQ(call("set_api_key", {{"apiKey", kKey}})["error"],
            Json::parse(
                R"({"status":401,"code":"auth","message":"The API key is invalid, expired, or revoked","body":null})"));
  // The refused key was never stored, so identity fails with a null status, because no service
  // answer is involved.
  EXPECT_EQ(call("zest_get_identity")["error"],
            Json::parse(R"({"status":null,"code":"auth","message":"Connect an API key to use Zest Live Send"})"));
  // A keyring read failure does not fail the command. The envelope is ok and the failure sits
  // inside value with ok false.
  keyring.read_failure = "The system keyring could not be read: no bus";
  EXPECT_EQ(call("get_cloud_credential_status")["value"],
            Json::parse(R"({"ok":false,"configured":false,"error":"The system keyring could not be read: no bus"})"));
}

TEST_F(CloudCommandsTest, TheCompatibilityAnswerIsPassedOn) {
  // A 403 carrying a compatibility record is passed through as a successful value, not turned into
  // an error.
  ScriptedServer server(answer("403 Forbidden", R"({"app":"zest","updateState":"required"})"));
  start(origin_of(server));
  EXPECT_EQ(call("zest_get_app_compatibility"),
            Json::parse(R"({"ok":true,"value":{"app":"zest","updateState":"required"}})"));
}

TEST_F(CloudCommandsTest, OnlyUpdatePagesOnTheServiceDomainOpen) {
  // The origin's host is mixed case. The allowed subdomain still matches, so host comparison
  // ignores case, while "evilzest." is refused because it only shares a suffix without a dot
  // boundary.
  start("https://Zest.Example.com");
  EXPECT_EQ(call("open_update_url", {{"url", "https://downloads.zest.example.com/x"}})["ok"], true);
  EXPECT_EQ(call("open_update_url", {{"url", "https://evilzest.example.com/x"}}),
            Json::parse(R"({"ok":false,"error":"Update URL is not allowed"})"));
  // Only the accepted URL reached the opener. The refused one was never handed to it.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://downloads.zest.example.com/x"});
}

TEST_F(CloudCommandsTest, AnOriginThePolicyRefusesOpensNoUpdatePage) {
  // With an ftp origin, no https update URL is accepted, even one on the same host.
  start("ftp://zest.example.com");
  EXPECT_EQ(call("open_update_url", {{"url", "https://zest.example.com/download"}}),
            Json::parse(R"({"ok":false,"error":"Update URL is not allowed"})"));
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(CloudCommandsTest, CancellingNeverFails) {
  // Port 1 on loopback is only an origin placeholder, and none of these calls contacts it.
  start("http://127.0.0.1:1");
  // Cancelling "r1" reports cancelled true even though no request with that id is running. Leaving
  // out requestId gives cancelled false but still an ok envelope.
  EXPECT_EQ(call("zest_cancel_cloud_request", {{"requestId", "r1"}}),
            Json::parse(R"({"ok":true,"value":{"ok":true,"cancelled":true}})"));
  EXPECT_EQ(call("zest_cancel_cloud_request"), Json::parse(R"({"ok":true,"value":{"ok":true,"cancelled":false}})"));
}

TEST_F(CloudCommandsTest, ThePreferenceSyncStoreKeepsOnlyObjects) {
  start("http://127.0.0.1:1");
  // Before anything is saved, the store reads back as an empty object.
  EXPECT_EQ(call("get_preference_sync_store"), Json::parse(R"({"ok":true,"value":{"ok":true,"store":{}}})"));
  const Json saved = Json::parse(R"({"version":1,"accounts":{"abc123":{"storeVersion":1}}})");
  EXPECT_EQ(call("set_preference_sync_store", {{"preferenceSyncStore", saved}}),
            Json::parse(R"({"ok":true,"value":{"ok":true}})"));
  // An array, a string and null are each refused inside value. The envelope stays ok, and the
  // saved object is left unchanged, as the final read shows.
  for (const Json& refused : {Json::array({saved}), Json("text"), Json(nullptr)})
    EXPECT_EQ(call("set_preference_sync_store", {{"preferenceSyncStore", refused}})["value"],
              Json::parse(R"({"ok":false,"error":"Invalid preference sync store"})"))
        << refused.dump();
  EXPECT_EQ(call("get_preference_sync_store")["value"]["store"], saved);
}

}  // namespace
}  // namespace zest::bridge
