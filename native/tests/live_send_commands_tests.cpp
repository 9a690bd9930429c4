// The Live Send commands as the page calls them, against a scripted service on loopback: what
// each sends, what reaches the page, and what fails before anything is sent.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "bridge/commands.hpp"
#include "cloud/http_client.hpp"
#include "cloud_support.hpp"

namespace zest::bridge {
namespace {

using cloud::test::answer;
using cloud::test::ScriptedServer;

// Every request sent with a readable key must carry this exact Bearer value.
const std::string kKey = "zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFG";
// An empty directory holding all three lists. Dropping one of them, as the invalid-response test
// does, makes the answer unreadable.
const std::string kDirectory = R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[]})";

using KeyRead = std::expected<std::optional<std::string>, std::string>;

// Each test registers the Live Send commands into table through start and then runs them against a
// scripted server.
class LiveSendCommandsTest : public testing::Test {
 protected:
  // The key result is copied into the reader, so every command sees the same answer. Tests that
  // start a second time first reset table, so the new origin and key are the only ones registered.
  void start(const ScriptedServer& server, KeyRead key = KeyRead(kKey)) {
    const std::string url = server.url("/");
    add_live_send_commands(table,
                           {.http = http, .origin = url.substr(0, url.size() - 1), .read_key = [key] { return key; }});
  }
  // The envelope's text as the page receives it: {"ok":true,"value":…} or {"ok":false,"error":…}.
  std::string envelope(const std::string& name, Json args = Json::object()) {
    // A missing command, or one without an async handler, yields "null" after the expectation
    // fails, so every comparison that follows fails too.
    const Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (command == nullptr || !command->async_handler) return "null";
    EXPECT_EQ(command->run_on, RunOn::worker) << name;
    // The responder fulfils the promise with the envelope text, and get() blocks until the worker
    // has answered.
    std::promise<std::string> text;
    invoke_async(*command, Call{name, std::move(args)},
                 Responder(name, [&text](std::string answer) { text.set_value(std::move(answer)); }));
    return text.get_future().get();
  }
  // Parsing lets comparisons ignore key order. Tests that pin the page's key order compare the raw
  // envelope text instead.
  Json call(const std::string& name, Json args = Json::object()) {
    return Json::parse(envelope(name, std::move(args)));
  }

  CommandTable table;
  cloud::HttpClient http;
};

struct RouteCase {
  const char* command;
  Json args;
  std::string request_line;
};

TEST_F(LiveSendCommandsTest, EachCommandSendsItsRouteWithTheNormalizedId) {
  // Surrounding spaces and upper case must both be normalized away, giving "def456" in every path.
  const Json id = {{"zestId", " DEF456 "}};
  // Declining and cancelling a request send the same DELETE to the same path.
  const RouteCase cases[] = {
      {"zest_get_directory", Json::object(), "GET /api/v1/zest/directory HTTP/1.1\r\n"},
      {"zest_accept_contact_request", id, "POST /api/v1/zest/requests/def456/accept HTTP/1.1\r\n"},
      {"zest_decline_contact_request", id, "DELETE /api/v1/zest/requests/def456 HTTP/1.1\r\n"},
      {"zest_cancel_contact_request", id, "DELETE /api/v1/zest/requests/def456 HTTP/1.1\r\n"},
      {"zest_remove_contact", id, "DELETE /api/v1/zest/contacts/def456 HTTP/1.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ScriptedServer server(answer("200 OK", R"({"data":)" + kDirectory + "}"));
    table = {};
    start(server);
    // The page gets the service's "data" member as value, without the wrapper.
    EXPECT_EQ(call(c.command, c.args), Json::parse(R"({"ok":true,"value":)" + kDirectory + "}"));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with(c.request_line)) << sent[0];
    EXPECT_NE(sent[0].find("Authorization: Bearer " + kKey + "\r\n"), std::string::npos);
  }
}

TEST_F(LiveSendCommandsTest, AContactRequestSendsTheIdTrimmedAndLowerCased) {
  const std::string pending =
      R"({"zestId":"def456","username":"Dee","avatar":{"hasAvatar":false,"contentType":null},"status":"pending","requestedAt":"r"})";
  const std::string after = R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[)" + pending + "]}";
  // A 201 counts as success just as a 200 does.
  ScriptedServer server(answer("201 Created", R"({"data":{"request":)" + pending + R"(,"directory":)" + after + "}}"));
  start(server);
  EXPECT_EQ(envelope("zest_create_contact_request", {{"zestId", "  DEF456 "}}),
            R"({"ok":true,"value":{"request":)" + pending + R"(,"directory":)" + after + "}}");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("POST /api/v1/zest/requests HTTP/1.1\r\n")) << sent[0];
  // The JSON body follows the blank line that ends the headers and holds only the normalized id.
  EXPECT_TRUE(sent[0].ends_with("\r\n\r\n{\"zestId\":\"def456\"}")) << sent[0];
}

TEST_F(LiveSendCommandsTest, ABadZestIdFailsBeforeAnyRequest) {
  ScriptedServer server(answer("200 OK", kDirectory));
  start(server);
  const Json refused = Json::parse(
      R"({"ok":false,"error":{"status":400,"code":"invalid_zest_id","message":"Zest ID must be a six-character hexadecimal value"}})");
  for (const char* command : {"zest_create_contact_request", "zest_accept_contact_request",
                              "zest_decline_contact_request", "zest_cancel_contact_request", "zest_remove_contact"}) {
    SCOPED_TRACE(command);
    // A five-character id and a missing id fail with the same 400 refusal, which is built locally,
    // not by the service.
    EXPECT_EQ(call(command, {{"zestId", "abc12"}}), refused);
    EXPECT_EQ(call(command), refused);
  }
  EXPECT_EQ(call("zest_fetch_avatar", {{"zestId", "abc12"}, {"version", 1}, {"animated", false}}), refused);
  EXPECT_EQ(
      call("zest_fetch_avatar", {{"zestId", "abc123"}, {"version", 0}, {"animated", false}}),
      Json::parse(
          R"({"ok":false,"error":{"status":400,"code":"invalid_avatar_version","message":"Avatar version must be a positive safe integer"}})"));
  // A non-boolean animated falls through to the generic request_failed code, not to a validation
  // code of its own.
  EXPECT_EQ(call("zest_fetch_avatar", {{"zestId", "abc123"}, {"version", 1}, {"animated", "yes"}})["error"]["code"],
            "request_failed");
  // None of the refusals above reached the network.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LiveSendCommandsTest, WithoutAReadableKeyEveryCommandAsksToConnectOne) {
  const Json args = {{"zestId", "abc123"}, {"version", 1}, {"animated", false}};
  // An absent key and an empty key both ask the user to connect one, while a reader error gets a
  // separate message. In every case the status is null.
  const std::pair<KeyRead, const char*> keys[] = {
      {KeyRead(std::nullopt), "Connect an API key to use Zest Live Send"},
      {KeyRead(""), "Connect an API key to use Zest Live Send"},
      {KeyRead(std::unexpect, "the keyring is locked"), "The Zest API key could not be accessed"},
  };
  for (const auto& [key, message] : keys) {
    ScriptedServer server(answer("200 OK", kDirectory));
    table = {};
    start(server, key);
    for (const char* command :
         {"zest_get_profile", "zest_get_directory", "zest_create_contact_request", "zest_accept_contact_request",
          "zest_decline_contact_request", "zest_cancel_contact_request", "zest_remove_contact",
          "zest_issue_realtime_ticket", "zest_fetch_avatar"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(call(command, args)["error"], (Json{{"status", nullptr}, {"code", "auth"}, {"message", message}}));
    }
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(LiveSendCommandsTest, ARefusalReachesThePageAsTheCloudErrorObject) {
  ScriptedServer server(
      answer("409 Conflict", R"({"error":{"code":"already_contact","message":"Already a contact"}})"));
  start(server);
  EXPECT_EQ(call("zest_create_contact_request", {{"zestId", "abc123"}})["error"],
            (Json{{"status", 409}, {"code", "already_contact"}, {"message", "Already a contact"}}));
}

TEST_F(LiveSendCommandsTest, AnAnswerThatDoesNotReadIsAnInvalidResponse) {
  // The directory lacks outgoingRequests, so the answer does not read and is reported as
  // invalid_response.
  ScriptedServer server(answer("200 OK", R"({"data":{"contacts":[],"incomingRequests":[]}})"));
  start(server);
  EXPECT_EQ(call("zest_get_directory")["error"],
            (Json{{"status", nullptr}, {"code", "invalid_response"}, {"message", "Invalid Zest directory response"}}));
}

TEST_F(LiveSendCommandsTest, TheProfileAndTheTicketKeepThePageOrder) {
  {
    // The service sends keys out of order, the id in upper case and the version as the string
    // "+2". The page receives them reordered, with the id lower-cased and version as the number 2.
    ScriptedServer server(answer(
        "200 OK",
        R"({"data":{"profile":{"avatar":{"version":"+2","hasAvatar":true,"contentType":"image/gif"},"username":"Ann","zestId":"ABC123"}}})"));
    start(server);
    EXPECT_EQ(
        envelope("zest_get_profile"),
        R"({"ok":true,"value":{"zestId":"abc123","username":"Ann","avatar":{"hasAvatar":true,"contentType":"image/gif","version":2}}})");
    EXPECT_TRUE(server.requests().at(0).starts_with("GET /api/v1/zest/profile HTTP/1.1\r\n"));
  }
  {
    ScriptedServer server(answer(
        "200 OK",
        R"({"data":{"expiresAt":"e","path":"/socket.io","namespace":"/zest","socketOrigin":"ws://127.0.0.1:9","ticket":"t"}})"));
    table = {};
    start(server);
    // The ticket fields are likewise re-emitted in a fixed order, whatever order the service used.
    EXPECT_EQ(
        envelope("zest_issue_realtime_ticket"),
        R"({"ok":true,"value":{"ticket":"t","socketOrigin":"ws://127.0.0.1:9","namespace":"/zest","path":"/socket.io","expiresAt":"e"}})");
    EXPECT_TRUE(server.requests().at(0).starts_with("POST /api/v1/zest/realtime/ticket HTTP/1.1\r\n"));
  }
}

TEST_F(LiveSendCommandsTest, AnAvatarArrivesAsADataUrl) {
  // The six bytes "GIF89a" encode to "R0lGODlh" with no padding, and the upper-case id is
  // lower-cased in the request path.
  ScriptedServer server(answer("200 OK", "GIF89a", "", "image/gif"));
  start(server);
  EXPECT_EQ(
      envelope("zest_fetch_avatar", {{"zestId", "ABC123"}, {"version", 4}, {"animated", true}}),
      R"({"ok":true,"value":{"hasAvatar":true,"data":"data:image/gif;base64,R0lGODlh","contentType":"image/gif"}})");
  EXPECT_TRUE(server.requests().at(0).starts_with("GET /api/v1/zest/avatar/abc123?v=4&variant=animated HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace zest::bridge
