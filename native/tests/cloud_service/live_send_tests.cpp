// The Live Send commands against the reference service: two accounts ask, answer and drop
// contact requests, read their profiles, get realtime tickets and each other's avatars, and the
// service's knobs bend single answers.
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <memory>
#include <string>

#include "bridge/commands.hpp"
#include "live_send/avatar.hpp"
#include "reference_service.hpp"

namespace zest::bridge {
namespace {

using cloud::test::ReferenceService;
using Account = ReferenceService::Account;

// A PNG signature followed by every byte value, so each Base64 digit is exercised.
const std::string kImage = [] {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // Bytes 0 to 255 follow the 8-byte signature, 264 bytes in all; the length is given explicitly
  // for the signature literal.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}();

// One service process and two accounts are shared by every case, so a case's contact state
// outlives it unless TearDown undoes it; each case gets its own http_ client.
class LiveSendAgainstTheService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<ReferenceService>();
    alice = service->create_account("alice");
    bob = service->create_account("bob");
  }
  static void TearDownTestSuite() { service.reset(); }
  void TearDown() override {
    // Knobs are reset first so that the cleanup calls below get the service's normal answers;
    // their envelopes are not checked, so pairs with nothing to undo just get error envelopes.
    service->reset_knobs();
    // Whatever a case left between the two is taken back, so the next starts as strangers.
    for (const auto& [account, other] : {std::pair{alice, bob}, std::pair{bob, alice}}) {
      call(account, "zest_cancel_contact_request", {{"zestId", other.zest_id}});
      call(account, "zest_remove_contact", {{"zestId", other.zest_id}});
    }
  }

  // The envelope's text as the page receives it when `account`'s key is the stored one.
  std::string call(const Account& account, const std::string& name, Json args = Json::object()) {
    // A fresh command table is built on every call, bound to this account's key, so one fixture
    // can act as either account.
    CommandTable table;
    const std::string key = account.api_key;
    add_live_send_commands(table, {.http = http_, .origin = service->origin(), .read_key = [key] {
                                     return std::expected<std::optional<std::string>, std::string>(key);
                                   }});
    const Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    // An unknown command has already failed the expectation above; the text "null" is returned
    // instead of invoking anything.
    if (command == nullptr) return "null";
    // The promise lets the test thread block until the responder hands over the envelope text;
    // get() waits for that single set_value, which keeps the by-reference capture alive long
    // enough.
    std::promise<std::string> envelope;
    invoke_async(*command, Call{name, std::move(args)},
                 Responder(name, [&envelope](std::string text) { envelope.set_value(std::move(text)); }));
    return envelope.get_future().get();
  }
  // The value, its members in the order they were sent.
  OrderedJson value(const Account& account, const std::string& name, Json args = Json::object()) {
    // Parsed as OrderedJson so that dump() in the cases compares members in the order they were
    // sent; an envelope without "value" gives a null value.
    const auto envelope = OrderedJson::parse(call(account, name, std::move(args)));
    EXPECT_EQ(envelope.at("ok"), true) << name << ": " << envelope.dump();
    return envelope.value("value", OrderedJson());
  }
  // Plain Json, since errors are compared by equality or by a single member rather than by order.
  Json error(const Account& account, const std::string& name, Json args = Json::object()) {
    const auto envelope = Json::parse(call(account, name, std::move(args)));
    EXPECT_EQ(envelope.at("ok"), false) << name << ": " << envelope.dump();
    return envelope.value("error", Json());
  }

  // The service's test route for avatars; answers the new version.
  static std::uint64_t set_avatar(const Account& account, const std::string& bytes, const std::string& type) {
    // Goes straight to the service's test route with a default HttpClient, bypassing the command
    // table, and throws unless the answer is 200.
    const auto answer =
        cloud::HttpClient().send({.method = "PUT",
                                  .url = service->origin() + "/__test/accounts/" + account.zest_id + "/avatar",
                                  .json = Json{{"contentType", type}, {"base64", live_send::base64(bytes)}}});
    if (!answer || answer->status != 200) throw std::runtime_error("the service refused the avatar");
    return Json::parse(answer->body).at("version").get<std::uint64_t>();
  }

  // Collects each entry's zestId in its original order.
  static std::vector<std::string> ids(const OrderedJson& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.at("zestId").get<std::string>());
    return out;
  }

  static inline std::unique_ptr<ReferenceService> service;
  static inline Account alice;
  static inline Account bob;
  cloud::HttpClient http_;
};

using Ids = std::vector<std::string>;

TEST_F(LiveSendAgainstTheService, AProfileIsTheKeysOwnIdentity) {
  // The exact dump checks member order too, and that an account without an avatar has a null
  // contentType and no version.
  EXPECT_EQ(
      value(alice, "zest_get_profile").dump(),
      R"({"zestId":")" + alice.zest_id + R"(","username":"alice","avatar":{"hasAvatar":false,"contentType":null}})");
}

TEST_F(LiveSendAgainstTheService, ARequestIsSeenByBothSidesAndAnAcceptMakesThemContacts) {
  // Alice's id padded with spaces and upper-cased still reaches her: the answer names her id
  // exactly as the service stores it.
  std::string spaced_upper = " " + alice.zest_id + " ";
  for (char& c : spaced_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const OrderedJson made = value(bob, "zest_create_contact_request", {{"zestId", spaced_upper}});
  EXPECT_EQ(made.at("request").at("zestId"), alice.zest_id);
  EXPECT_EQ(made.at("request").at("status"), "pending");
  EXPECT_TRUE(made.at("request").at("requestedAt").is_string());
  EXPECT_EQ(ids(made.at("directory").at("outgoingRequests")), Ids{alice.zest_id});

  const OrderedJson waiting = value(alice, "zest_get_directory");
  EXPECT_EQ(ids(waiting.at("incomingRequests")), Ids{bob.zest_id});
  EXPECT_EQ(ids(waiting.at("contacts")), Ids{});
  // Asked twice, or answered by the one who asked: the service's own codes come through.
  EXPECT_EQ(error(bob, "zest_create_contact_request", {{"zestId", alice.zest_id}}).at("code"),
            "request_already_pending");
  EXPECT_EQ(error(bob, "zest_accept_contact_request", {{"zestId", alice.zest_id}}).at("code"), "not_request_recipient");

  const OrderedJson accepted = value(alice, "zest_accept_contact_request", {{"zestId", bob.zest_id}});
  EXPECT_EQ(ids(accepted.at("contacts")), Ids{bob.zest_id});
  EXPECT_EQ(accepted.at("contacts")[0].at("status"), "accepted");
  EXPECT_EQ(ids(accepted.at("incomingRequests")), Ids{});
  EXPECT_EQ(ids(value(bob, "zest_get_directory").at("contacts")), Ids{alice.zest_id});

  // Removing answers with bob's own directory, now empty. A second removal reaches the service's
  // 404, which is passed through with its status, code and message.
  const OrderedJson removed = value(bob, "zest_remove_contact", {{"zestId", alice.zest_id}});
  EXPECT_EQ(removed.dump(), R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[]})");
  EXPECT_EQ(ids(value(alice, "zest_get_directory").at("contacts")), Ids{});
  EXPECT_EQ(error(bob, "zest_remove_contact", {{"zestId", alice.zest_id}}),
            (Json{{"status", 404}, {"code", "contact_not_found"}, {"message", "That user is not a contact"}}))
      << "the service's message is passed on as it is";
}

TEST_F(LiveSendAgainstTheService, ARequestIsDeclinedByItsRecipientOrCancelledByItsSender) {
  // An empty directory, written in the exact member order that dump() produces.
  const std::string empty = R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[]})";
  value(alice, "zest_create_contact_request", {{"zestId", bob.zest_id}});
  EXPECT_EQ(value(bob, "zest_decline_contact_request", {{"zestId", alice.zest_id}}).dump(), empty);
  EXPECT_EQ(value(alice, "zest_get_directory").dump(), empty);

  value(alice, "zest_create_contact_request", {{"zestId", bob.zest_id}});
  EXPECT_EQ(value(alice, "zest_cancel_contact_request", {{"zestId", bob.zest_id}}).dump(), empty);
  EXPECT_EQ(value(bob, "zest_get_directory").dump(), empty);
  // A request that was already cancelled cannot be cancelled again.
  EXPECT_EQ(error(alice, "zest_cancel_contact_request", {{"zestId", bob.zest_id}}).at("code"), "request_not_found");
}

TEST_F(LiveSendAgainstTheService, ABadIdOrOneselfIsRefused) {
  // Dropping the first character makes a malformed id, which is refused apart from the
  // self_request case below.
  EXPECT_EQ(error(alice, "zest_create_contact_request", {{"zestId", alice.zest_id.substr(1)}}).at("code"),
            "invalid_zest_id");
  EXPECT_EQ(error(alice, "zest_create_contact_request", {{"zestId", alice.zest_id}}).at("code"), "self_request");
}

TEST_F(LiveSendAgainstTheService, ATicketNamesTheServicesOwnSocket) {
  const OrderedJson ticket = value(alice, "zest_issue_realtime_ticket");
  std::string socket = service->origin();
  socket.replace(0, 4, "ws");
  EXPECT_EQ(ticket.at("socketOrigin"), socket);
  EXPECT_EQ(ticket.at("namespace"), "/zest");
  EXPECT_EQ(ticket.at("path"), "/socket.io");
  EXPECT_FALSE(ticket.at("ticket").get<std::string>().empty());
  Ids members;
  for (const auto& [name, _] : ticket.items()) members.push_back(name);
  // Exactly these five members, in this order.
  EXPECT_EQ(members, (Ids{"ticket", "socketOrigin", "namespace", "path", "expiresAt"}));

  // A plain ws origin on a host that is not loopback makes the command refuse the ticket.
  service->knob("POST /api/v1/zest/realtime/ticket", {{"socketOrigin", "ws://live.example.com"}});
  EXPECT_EQ(error(alice, "zest_issue_realtime_ticket").at("message"),
            "Zest realtime requires WSS, or loopback WS, with no path or credentials");
}

TEST_F(LiveSendAgainstTheService, AnAvatarRoundTripsToItsOwnerAndItsContacts) {
  const std::uint64_t version = set_avatar(bob, kImage, "image/png");
  const OrderedJson avatar = value(bob, "zest_get_profile").at("avatar");
  EXPECT_EQ(avatar.at("hasAvatar"), true);
  EXPECT_EQ(avatar.at("contentType"), "image/png");
  EXPECT_EQ(avatar.at("version"), version);

  const Json args = {{"zestId", bob.zest_id}, {"version", version}, {"animated", false}};
  const std::string expected = R"({"hasAvatar":true,"data":"data:image/png;base64,)" + live_send::base64(kImage) +
                               R"(","contentType":"image/png"})";
  EXPECT_EQ(value(bob, "zest_fetch_avatar", args).dump(), expected);
  // A stranger is refused; after alice has only sent bob a request, with nothing accepted, the
  // same fetch succeeds.
  EXPECT_EQ(error(alice, "zest_fetch_avatar", args).at("code"), "avatar_forbidden");
  value(alice, "zest_create_contact_request", {{"zestId", bob.zest_id}});
  EXPECT_EQ(value(alice, "zest_fetch_avatar", args).dump(), expected);
  EXPECT_EQ(
      error(alice, "zest_fetch_avatar", {{"zestId", bob.zest_id}, {"version", version}, {"animated", true}}).at("code"),
      "animated_avatar_not_found");
}

TEST_F(LiveSendAgainstTheService, AnAvatarOverTwoMebibytesIsRefusedAndAnOddTypeIsOctets) {
  const std::uint64_t version = set_avatar(alice, kImage, "image/png");
  const Json args = {{"zestId", alice.zest_id}, {"version", version}, {"animated", false}};
  const std::string route = "GET /api/v1/zest/avatar/:zestId";
  // A bodySize of exactly kMaxAvatarBytes is accepted and one byte more is refused. That refusal
  // keeps the 200 status, as the expected Json shows.
  service->knob(route, {{"bodySize", live_send::kMaxAvatarBytes}});
  const OrderedJson largest = value(alice, "zest_fetch_avatar", args);
  EXPECT_EQ(largest.at("contentType"), "image/png");
  service->knob(route, {{"bodySize", live_send::kMaxAvatarBytes + 1}});
  EXPECT_EQ(error(alice, "zest_fetch_avatar", args),
            (Json{{"status", 200}, {"code", "payload_too_large"}, {"message", "The Zest avatar is too large"}}));

  // A content type with a stray space is not taken as given; the data URL falls back to
  // application/octet-stream.
  service->knob(route, {{"contentType", "image/ png"}});
  const OrderedJson odd = value(alice, "zest_fetch_avatar", args);
  EXPECT_EQ(odd.at("contentType"), "application/octet-stream");
  EXPECT_TRUE(odd.at("data").get<std::string>().starts_with("data:application/octet-stream;base64,"));

  service->knob(route, {{"echoKey", true}});
  EXPECT_EQ(error(alice, "zest_fetch_avatar", args).at("message"),
            "The Zest response contained forbidden credential data");
}

TEST_F(LiveSendAgainstTheService, AnOverriddenAnswerIsReadLikeTheRealOne) {
  // The knob's body wraps the directory in "data", and the command answers with the inner object
  // only.
  service->knob("GET /api/v1/zest/directory",
                {{"body", Json::parse(R"({"data":{"contacts":[],"incomingRequests":[],"outgoingRequests":[]}})")}});
  EXPECT_EQ(value(alice, "zest_get_directory").dump(),
            R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[]})");
  // A 429 from the knobbed route becomes the rate_limited code.
  service->knob("GET /api/v1/zest/directory", {{"status", 429}});
  EXPECT_EQ(error(alice, "zest_get_directory").at("code"), "rate_limited");
  service->knob("GET /api/v1/zest/profile", {{"echoKey", true}});
  EXPECT_EQ(error(alice, "zest_get_profile").at("message"), "The Zest response contained forbidden credential data");
}

}  // namespace
}  // namespace zest::bridge
