// The Live Send answers as the core reads them: from the text the service sent, through the
// generic path's success checks, to the value the page receives, members in order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cloud/zest_requests.hpp"
#include "cloud_support.hpp"
#include "live_send/readers.hpp"

namespace zest::live_send {
namespace {

using Reader = std::expected<OrderedJson, ServiceError> (*)(const Json&);

struct ReadCase {
  const char* name;
  Reader read;
  std::string answer;
  // The compact text of the value, or the error.
  std::expected<std::string, ServiceError> expected;
};

std::unexpected<ServiceError> invalid(const char* message) {
  return std::unexpected(ServiceError{"invalid_response", message, std::nullopt});
}
const auto kBadVersion =
    std::unexpected(ServiceError{"invalid_avatar_version", "Avatar version must be a positive safe integer", 400});

// An identity with the given avatar metadata, as the service and as the page write it.
std::string with_avatar(const std::string& avatar) {
  return R"({"zestId":"abc123","username":"Ann","avatar":)" + avatar + "}";
}
const std::string kNoAvatar = R"({"hasAvatar":false,"contentType":null})";
const std::string kAnn = with_avatar(kNoAvatar);
std::string entry(const std::string& status_and_more) {
  return R"({"zestId":"abc123","username":"Ann","avatar":{"hasAvatar":false,"contentType":null},)" + status_and_more +
         "}";
}
std::string directory(const std::string& contacts, const std::string& incoming = "", const std::string& outgoing = "") {
  return R"({"contacts":[)" + contacts + R"(],"incomingRequests":[)" + incoming + R"(],"outgoingRequests":[)" +
         outgoing + "]}";
}
const std::string kEmptyDirectory = directory("");
std::string ticket(const std::string& origin, const std::string& name_space = "/zest",
                   const std::string& path = "/socket.io") {
  return R"({"ticket":"t-1","socketOrigin":")" + origin + R"(","namespace":")" + name_space + R"(","path":")" + path +
         R"(","expiresAt":"2026-12-17T10:01:00Z"})";
}

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class Readers : public testing::TestWithParam<ReadCase> {};

TEST_P(Readers, ReadTheServiceAnswerStrictly) {
  const auto& c = GetParam();
  const auto parsed = cloud::ZestRequests::read_success({200, "application/json", c.answer}, "");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto result = c.read(*parsed);
  if (c.expected) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->dump(), *c.expected);
  } else {
    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(cloud::to_wire(result.error()), cloud::to_wire(c.expected.error()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Identity, Readers,
    testing::Values(
        ReadCase{"UpperCaseIdWithSpacesIsNormalizedAndTheNameKeptAsSent", read_identity,
                 R"({"zestId":" ABC123 ","username":" Ann ","avatar":{"hasAvatar":false,"contentType":null},"x":1})",
                 R"({"zestId":"abc123","username":" Ann ","avatar":{"hasAvatar":false,"contentType":null}})"},
        ReadCase{"FullAvatarInPageOrder", read_identity,
                 with_avatar(R"({"animated":true,"version":3,"contentType":"image/png","hasAvatar":true})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":"image/png","version":3,"animated":true})")},
        ReadCase{"MissingContentTypeIsNull", read_identity, with_avatar(R"({"hasAvatar":false})"), kAnn},
        ReadCase{"NullOptionalsAreAbsent", read_identity,
                 with_avatar(R"({"hasAvatar":false,"contentType":null,"version":null,"animated":null})"), kAnn},
        ReadCase{"FiveCharacterId", read_identity,
                 R"({"zestId":"abc12","username":"Ann","avatar":{"hasAvatar":false}})",
                 invalid("Invalid Zest identity response")},
        ReadCase{"NonHexId", read_identity, R"({"zestId":"abc12g","username":"Ann","avatar":{"hasAvatar":false}})",
                 invalid("Invalid Zest identity response")},
        ReadCase{"BlankUsername", read_identity, R"({"zestId":"abc123","username":" \t","avatar":{"hasAvatar":false}})",
                 invalid("Invalid Zest identity response")},
        ReadCase{"NoAvatar", read_identity, R"({"zestId":"abc123","username":"Ann"})",
                 invalid("Invalid Zest identity response")},
        ReadCase{"NullAvatar", read_identity, with_avatar("null"), invalid("Invalid Zest avatar metadata")},
        ReadCase{"AvatarNotAnObject", read_identity, with_avatar("true"), invalid("Invalid Zest avatar metadata")},
        ReadCase{"HasAvatarNotABoolean", read_identity, with_avatar(R"({"hasAvatar":"yes"})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"ContentTypeNotAString", read_identity, with_avatar(R"({"hasAvatar":true,"contentType":5})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"AnimatedNotABoolean", read_identity, with_avatar(R"({"hasAvatar":true,"animated":"no"})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"RepeatedMemberInTheAvatar", read_identity,
                 with_avatar(R"({"hasAvatar":true,"contentType":"image/png","hasAvatar":false})"),
                 invalid("Invalid Zest avatar metadata")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// The version as a number or as "+digits" text, and where its range ends.
INSTANTIATE_TEST_SUITE_P(
    AvatarVersion, Readers,
    testing::Values(
        ReadCase{"Number", read_identity, with_avatar(R"({"hasAvatar":true,"version":7})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":null,"version":7})")},
        ReadCase{"PlusDigits", read_identity, with_avatar(R"({"hasAvatar":true,"version":"+7"})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":null,"version":7})")},
        ReadCase{"LeadingZeros", read_identity, with_avatar(R"({"hasAvatar":true,"version":"0007"})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":null,"version":7})")},
        ReadCase{"LargestSafeNumber", read_identity, with_avatar(R"({"hasAvatar":true,"version":9007199254740991})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":null,"version":9007199254740991})")},
        ReadCase{"LargestSafeText", read_identity, with_avatar(R"({"hasAvatar":true,"version":"9007199254740991"})"),
                 with_avatar(R"({"hasAvatar":true,"contentType":null,"version":9007199254740991})")},
        ReadCase{"Zero", read_identity, with_avatar(R"({"hasAvatar":true,"version":0})"), kBadVersion},
        ReadCase{"ZeroText", read_identity, with_avatar(R"({"hasAvatar":true,"version":"+0"})"), kBadVersion},
        ReadCase{"Negative", read_identity, with_avatar(R"({"hasAvatar":true,"version":-1})"), kBadVersion},
        ReadCase{"OnePastSafe", read_identity, with_avatar(R"({"hasAvatar":true,"version":9007199254740992})"),
                 kBadVersion},
        ReadCase{"OnePastSafeText", read_identity, with_avatar(R"({"hasAvatar":true,"version":"9007199254740992"})"),
                 kBadVersion},
        ReadCase{"TextBeyondAnyInteger", read_identity,
                 with_avatar(R"({"hasAvatar":true,"version":"123456789012345678901234567890"})"), kBadVersion},
        ReadCase{"Fraction", read_identity, with_avatar(R"({"hasAvatar":true,"version":1.5})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"MinusText", read_identity, with_avatar(R"({"hasAvatar":true,"version":"-5"})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"PlusAlone", read_identity, with_avatar(R"({"hasAvatar":true,"version":"+"})"),
                 invalid("Invalid Zest avatar metadata")},
        ReadCase{"SpacedText", read_identity, with_avatar(R"({"hasAvatar":true,"version":" 5"})"),
                 invalid("Invalid Zest avatar metadata")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Profile, Readers,
    testing::Values(ReadCase{"InData", read_profile, R"({"data":)" + kAnn + "}", kAnn},
                    ReadCase{"UnderProfile", read_profile, R"({"data":{"profile":)" + kAnn + "}}", kAnn},
                    ReadCase{"Bare", read_profile, kAnn, kAnn},
                    ReadCase{"ProfileNotAnIdentity", read_profile, R"({"data":{"profile":"abc123"}})",
                             invalid("Invalid Zest profile response")},
                    ReadCase{"NoUsername", read_profile, R"({"zestId":"abc123","avatar":{"hasAvatar":false}})",
                             invalid("Invalid Zest profile response")},
                    ReadCase{"BadIdIsAnIdentityFault", read_profile,
                             R"({"zestId":"xyz","username":"Ann","avatar":{"hasAvatar":false}})",
                             invalid("Invalid Zest identity response")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Directory, Readers,
    testing::Values(
        ReadCase{"ThreeEmptyArraysInData", read_directory, R"({"data":)" + kEmptyDirectory + "}", kEmptyDirectory},
        ReadCase{"EntriesInTheServiceOrderWithTheirStatus", read_directory,
                 directory(entry(R"("status":"accepted")") + "," + entry(R"("x":1)"),
                           entry(R"("requestedAt":"2026-12-17T09:00:00Z","status":"pending")"), entry(R"("y":2)")),
                 directory(entry(R"("status":"accepted")") + "," + entry(R"("status":"accepted")"),
                           entry(R"("status":"pending","requestedAt":"2026-12-17T09:00:00Z")"),
                           entry(R"("status":"pending")"))},
        ReadCase{"PendingContactSpoilsTheAnswer", read_directory, directory(entry(R"("status":"pending")")),
                 invalid("Invalid Zest directory response")},
        ReadCase{"AcceptedRequestSpoilsTheAnswer", read_directory, directory("", "", entry(R"("status":"accepted")")),
                 invalid("Invalid Zest directory response")},
        ReadCase{"StatusNotAString", read_directory, directory(entry(R"("status":1)")),
                 invalid("Invalid Zest directory response")},
        ReadCase{"RequestedAtNotAString", read_directory, directory("", entry(R"("requestedAt":5)")),
                 invalid("Invalid Zest directory response")},
        ReadCase{"MissingList", read_directory, R"({"contacts":[],"incomingRequests":[]})",
                 invalid("Invalid Zest directory response")},
        ReadCase{"EntryNotAnObject", read_directory, directory(R"("abc123")"),
                 invalid("Invalid Zest directory response")},
        ReadCase{"EntryWithBadId", read_directory,
                 directory(R"({"zestId":"nothex","username":"Ann","avatar":{"hasAvatar":false}})"),
                 invalid("Invalid Zest identity response")},
        ReadCase{"RepeatedMemberInAnEntry", read_directory,
                 directory(R"({"zestId":"abc123","username":"Ann","zestId":"def456","avatar":{"hasAvatar":false}})"),
                 invalid("Invalid Zest directory response")},
        ReadCase{"RepeatedList", read_directory,
                 R"({"contacts":[],"incomingRequests":[],"outgoingRequests":[],"contacts":[]})",
                 invalid("Invalid Zest directory response")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ContactRequest, Readers,
    testing::Values(
        ReadCase{"RequestThenDirectory", read_contact_request,
                 R"({"data":{"directory":)" + directory("", "", entry(R"("requestedAt":"r")")) + R"(,"request":)" +
                     entry(R"("requestedAt":"r")") + "}}",
                 R"({"request":)" + entry(R"("status":"pending","requestedAt":"r")") + R"(,"directory":)" +
                     directory("", "", entry(R"("status":"pending","requestedAt":"r")")) + "}"},
        ReadCase{"AcceptedRequest", read_contact_request,
                 R"({"request":)" + entry(R"("status":"accepted")") + R"(,"directory":)" + kEmptyDirectory + "}",
                 invalid("Invalid Zest contact request response")},
        ReadCase{"NoDirectory", read_contact_request, R"({"request":)" + entry(R"("status":"pending")") + "}",
                 invalid("Invalid Zest contact request response")},
        ReadCase{"BadDirectory", read_contact_request,
                 R"({"request":)" + entry(R"("status":"pending")") + R"(,"directory":)" +
                     directory(entry(R"("status":"pending")")) + "}",
                 invalid("Invalid Zest directory response")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ticket, Readers,
    testing::Values(
        ReadCase{
            "FiveFieldsInOrderWithTheOriginTrimmed", read_ticket,
            R"({"data":{"expiresAt":"e","path":"/socket.io","namespace":"/zest","socketOrigin":" wss://live.example.com ","ticket":"t","x":1}})",
            R"({"ticket":"t","socketOrigin":"wss://live.example.com","namespace":"/zest","path":"/socket.io","expiresAt":"e"})"},
        ReadCase{"BlankTicket", read_ticket,
                 R"({"ticket":" ","socketOrigin":"wss://h","namespace":"/zest","path":"/socket.io","expiresAt":"e"})",
                 invalid("Invalid Zest ticket response")},
        ReadCase{"NoExpiry", read_ticket,
                 R"({"ticket":"t","socketOrigin":"wss://h","namespace":"/zest","path":"/socket.io"})",
                 invalid("Invalid Zest ticket response")},
        ReadCase{"OtherNamespace", read_ticket, ticket("wss://h", "/other"),
                 invalid("Invalid Zest realtime endpoint response")},
        ReadCase{"OtherPath", read_ticket, ticket("wss://h", "/zest", "/socket.io/"),
                 invalid("Invalid Zest realtime endpoint response")},
        ReadCase{"OriginRefusedBeforeEndpoint", read_ticket, ticket("ws://h", "/other"),
                 invalid("Zest realtime requires WSS, or loopback WS, with no path or credentials")}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

struct OriginCase {
  const char* origin;
  const char* refusal;  // null when the origin is allowed
};

TEST(SocketOrigin, IsWssOrLoopbackWsWithNothingButHostAndPort) {
  constexpr const char* kPolicy = "Zest realtime requires WSS, or loopback WS, with no path or credentials";
  constexpr const char* kUnparsed = "Invalid Zest socket URL";
  const OriginCase cases[] = {
      {"wss://live.example.com", nullptr},
      {"wss://live.example.com/", nullptr},
      {"WSS://Live.Example.com:8443", nullptr},
      {"ws://localhost:8787", nullptr},
      {"ws://LocalHost", nullptr},
      {"ws://127.0.0.1:4000/", nullptr},
      {"ws://[::1]:4000", nullptr},
      {"ws://live.example.com", kPolicy},
      {"ws://127.0.0.2", kPolicy},
      {"ws://localhost.example.com", kPolicy},
      {"https://live.example.com", kPolicy},
      {"wss://live.example.com/socket", kPolicy},
      {"wss://live.example.com/./", kPolicy},
      {"wss://user@live.example.com", kPolicy},
      {"wss://user:secret@live.example.com", kPolicy},
      {"wss://live.example.com/?a=1", kPolicy},
      {"wss://live.example.com?", kPolicy},
      {"wss://live.example.com#top", kPolicy},
      {"live.example.com", kUnparsed},
      {"", kUnparsed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto checked = check_socket_origin(c.origin);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(cloud::to_wire(checked.error()),
                cloud::to_wire(ServiceError{"invalid_response", c.refusal, std::nullopt}));
    }
  }
}

TEST(LiveSendArguments, AZestIdIsNormalizedOrRefusedWithItsOwnCode) {
  EXPECT_EQ(zest_id_argument(" ABC123 \n"), "abc123");
  const ServiceError refused{"invalid_zest_id", "Zest ID must be a six-character hexadecimal value", 400};
  for (const Json& bad : {Json("abc12"), Json("abc1234"), Json("abc12g"), Json(""), Json(123456), Json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    ASSERT_FALSE(zest_id_argument(bad));
    EXPECT_EQ(cloud::to_wire(zest_id_argument(bad).error()), cloud::to_wire(refused));
  }
}

TEST(LiveSendArguments, AnAvatarVersionIsAPositiveSafeInteger) {
  // As the page's JSON text arrives, and as a number built in the core.
  for (const Json& good : {Json::parse("1"), Json(1), Json::parse("9007199254740991")}) {
    SCOPED_TRACE(good.dump());
    ASSERT_TRUE(avatar_version_argument(good));
    EXPECT_EQ(*avatar_version_argument(good), good.get<std::uint64_t>());
  }
  for (const Json& bad : {Json(0), Json(-1), Json::parse("0"), Json::parse("9007199254740992"), Json::parse("1.0"),
                          Json(1.5), Json("3"), Json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    ASSERT_FALSE(avatar_version_argument(bad));
    EXPECT_EQ(cloud::to_wire(avatar_version_argument(bad).error()), cloud::to_wire(kBadVersion.error()));
  }
}

}  // namespace
}  // namespace zest::live_send
