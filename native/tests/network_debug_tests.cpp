// The network debug log: what the page may store, how long it stays, and how it is paged, over a
// real SQLite file and a clock the tests set.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "network_debug/event_input.hpp"
#include "network_debug/event_store.hpp"
#include "test_support_store.hpp"

namespace zest::network_debug {
namespace {

constexpr std::string_view kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kCorrelation = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// A moment in late 2023, far from the epoch so a day before it is still positive.
constexpr std::int64_t kNow = 1'700'000'000'000;

Json valid_event() {
  return Json{{"sessionId", kSession},
              {"correlationId", kCorrelation},
              {"subsystem", "cloud"},
              {"transport", "http"},
              {"phase", "finish"},
              {"operation", "snippets.fetch"},
              {"method", "GET"},
              {"route", "/api/v1/zest/snippets"},
              {"status", 200},
              {"code", "ok"},
              {"durationMs", 12},
              {"message", "Request completed."},
              {"metadata", {{"count", 3}}}};
}

// A change to the valid event: a member set to a value, or removed when `value` is nullopt.
struct Change {
  std::string member;
  std::optional<Json> value;
};

Json changed(std::vector<Change> changes) {
  Json event = valid_event();
  for (auto& [member, value] : changes) {
    if (value)
      event[member] = std::move(*value);
    else
      event.erase(member);
  }
  return event;
}

std::string repeat(char c, std::size_t count) {
  return std::string(count, c);
}

// ---- input ---------------------------------------------------------------------------

TEST(NetworkDebugInput, EachRuleRefusesWithItsMessageAndTheFirstBrokenRuleWins) {
  const std::string session = "Invalid network debug session ID";
  const std::string correlation = "Invalid network debug correlation ID";
  const std::string query = "Network debug routes must not contain query strings";
  const auto invalid = [](const char* label) { return std::string("Invalid network debug ") + label; };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no session id", {{"sessionId", std::nullopt}}, session},
      {"null session id", {{"sessionId", nullptr}}, session},
      {"empty session id", {{"sessionId", "  "}}, session},
      {"numeric session id", {{"sessionId", 5}}, session},
      {"36 bytes, dashes misplaced", {{"sessionId", "0f8fad5bd-9cb-469f-a165-70867728950e"}}, session},
      {"not hex", {{"sessionId", "0f8fad5b-d9cb-469f-a165-70867728950g"}}, session},
      {"37 bytes", {{"sessionId", "0f8fad5b-d9cb-469f-a165-70867728950e0"}}, session},
      {"six groups", {{"sessionId", "0f8fad5b-d9cb-469f-a165-7086-7728950e"}}, session},
      {"no dashes", {{"sessionId", "0f8fad5bd9cb469fa16570867728950e"}}, session},
      {"session before correlation", {{"sessionId", "x"}, {"correlationId", "y"}}, session},
      {"bad correlation id", {{"correlationId", "7c9e6679-7425-40de-944b-e07fc1f90ae"}}, correlation},
      {"correlation before lengths", {{"correlationId", ""}, {"subsystem", ""}}, correlation},
      {"no subsystem", {{"subsystem", std::nullopt}}, invalid("subsystem")},
      {"blank subsystem", {{"subsystem", " \t"}}, invalid("subsystem")},
      {"numeric subsystem", {{"subsystem", 1}}, invalid("subsystem")},
      {"long subsystem", {{"subsystem", repeat('s', 65)}}, invalid("subsystem")},
      {"long transport", {{"transport", repeat('t', 33)}}, invalid("transport")},
      {"long phase", {{"phase", repeat('p', 17)}}, invalid("phase")},
      {"long operation", {{"operation", repeat('o', 97)}}, invalid("operation")},
      {"empty method", {{"method", ""}}, invalid("method")},
      {"numeric method", {{"method", 7}}, invalid("method")},
      {"long method", {{"method", repeat('M', 17)}}, invalid("method")},
      {"route with a query", {{"route", "/api/v1/zest/snippets?since=1"}}, query},
      {"long route", {{"route", "/" + repeat('r', 160)}}, invalid("route")},
      {"long code", {{"code", repeat('c', 65)}}, invalid("code")},
      {"long message", {{"message", repeat('m', 257)}}, invalid("message")},
      {"empty message", {{"message", ""}}, invalid("message")},
      {"subsystem length before transport length",
       {{"subsystem", repeat('s', 65)}, {"transport", repeat('t', 33)}},
       invalid("subsystem")},
      {"lengths before membership", {{"transport", "ftp"}, {"message", repeat('m', 257)}}, invalid("message")},
      {"method length before the route's query",
       {{"method", repeat('M', 17)}, {"route", "/zest?x"}},
       invalid("method")},
      {"route's query before its length", {{"route", "?" + repeat('r', 200)}}, query},
      {"route's query before code length", {{"route", "/zest?x"}, {"code", repeat('c', 65)}}, query},
      {"unknown transport", {{"transport", "ftp"}}, invalid("transport")},
      {"transport before phase", {{"transport", "ftp"}, {"phase", "begin"}}, invalid("transport")},
      {"unknown phase", {{"phase", "begin"}}, invalid("phase")},
      {"phase before subsystem", {{"phase", "begin"}, {"subsystem", "mail"}}, invalid("phase")},
      {"unknown subsystem", {{"subsystem", "mail"}}, invalid("subsystem")},
      {"subsystems are case-sensitive", {{"subsystem", "Cloud"}}, invalid("subsystem")},
      {"subsystem before operation", {{"subsystem", "mail"}, {"operation", "x"}}, invalid("subsystem")},
      {"unknown operation", {{"operation", "snippets.delete"}}, invalid("operation")},
      {"operation before method", {{"operation", "x"}, {"method", "PATCH"}}, invalid("operation")},
      {"unknown method", {{"method", "PATCH"}}, invalid("method")},
      {"methods are case-sensitive", {{"method", "get"}}, invalid("method")},
      {"method before route", {{"method", "PATCH"}, {"route", "/api"}}, invalid("method")},
      {"unknown route", {{"route", "/api/v1/zest/contacts/abc123"}}, invalid("route")},
      {"route before code", {{"route", "/api"}, {"code", "nope"}}, invalid("route")},
      {"unknown code", {{"code", "teapot"}}, invalid("code")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = read_event_input(changed(c.changes));
    ASSERT_FALSE(input.has_value());
    EXPECT_EQ(input.error(), c.message);
  }
}

TEST(NetworkDebugInput, EveryWordOfTheVocabularyIsAccepted) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"subsystem", {"cloud", "connection", "live-send", "snippets"}},
      {"transport", {"http", "socket.io"}},
      {"phase", {"start", "finish", "event"}},
      {"method", {"CONNECT", "DELETE", "EMIT", "GET", "POST", "PUT"}},
      {"operation",
       {"api-key.validate",
        "api-key.validate-and-snippets.sync",
        "avatar.get",
        "connectivity.change",
        "contact.accept",
        "contact.cancel",
        "contact.decline",
        "contact.remove",
        "contact.request",
        "diagnostic.unknown",
        "directory.get",
        "message.send",
        "preferences.get",
        "preferences.put",
        "profile.get",
        "realtime.connect",
        "snippets.fetch",
        "socket.auth-retry-ticket-error",
        "socket.auth-retry-ticket-received",
        "socket.auth-retry-ticket-request",
        "socket.connect",
        "socket.connect-error",
        "socket.connect-request",
        "socket.connect-request-error",
        "socket.created",
        "socket.directory-changed",
        "socket.disconnect",
        "socket.presence",
        "socket.presence-snapshot",
        "socket.received",
        "socket.reconnect-ticket-error",
        "socket.reconnect-ticket-received",
        "socket.reconnect-ticket-request",
        "socket.state",
        "ticket.issue"}},
      {"route",
       {"/api/v1/zest/avatar/{zestId}", "/api/v1/zest/contacts/{zestId}", "/api/v1/zest/directory",
        "/api/v1/zest/preferences", "/api/v1/zest/profile", "/api/v1/zest/realtime/ticket", "/api/v1/zest/requests",
        "/api/v1/zest/requests/{zestId}", "/api/v1/zest/requests/{zestId}/accept", "/api/v1/zest/snippets", "/zest",
        "/zest/liveSend:send"}},
      {"code",
       {"access_revoked",
        "auth",
        "authentication_failed",
        "cancelled",
        "conflict",
        "delivery_unknown",
        "disconnected",
        "invalid_api_key",
        "invalid_avatar_version",
        "invalid_response",
        "invalid_socket_url",
        "invalid_ticket",
        "not_contact",
        "not_found",
        "offline",
        "ok",
        "payload_too_large",
        "precondition_required",
        "rate_limited",
        "realtime_unavailable",
        "recipient_offline",
        "request_failed",
        "retryable",
        "ticket_unavailable",
        "validation"}},
      {"message",
       {"Authentication failed.", "Invalid Zest response", "Invalid Zest directory response",
        "Invalid Zest identity response", "Invalid Zest avatar metadata",
        "The Zest response contained forbidden credential data", "Message acknowledged.", "Message delivery failed.",
        "Network request failed.", "Network unavailable.", "Request cancelled.", "Request completed."}},
  };
  for (const auto& [member, list] : words) {
    for (const std::string& word : list) {
      SCOPED_TRACE(member + " " + word);
      const auto input = read_event_input(changed({{member, word}}));
      ASSERT_TRUE(input.has_value()) << input.error();
      EXPECT_EQ(to_json(StoredEvent{.event = input.value()})[member], word);
    }
  }
  const std::vector<std::string> keys = {
      "animated", "attempt",   "cached",   "category", "configured", "count",  "deliveredSessions",
      "force",    "hasAvatar", "needsKey", "online",   "reason",     "result", "retry",
      "source",   "state",     "variant"};
  for (const std::string& key : keys) EXPECT_EQ(filter_metadata({{key, 1}}), Json({{key, 1}})) << key;
}

TEST(NetworkDebugInput, ValuesAreTrimmedAndIdsLowerCased) {
  const auto input = read_event_input(changed({
      {"sessionId", " 0F8FAD5B-D9CB-469F-A165-70867728950E\n"},
      {"correlationId", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
      {"subsystem", "\tcloud "},
      {"operation", " snippets.fetch"},
      {"route", " /api/v1/zest/snippets "},
      {"message", " Request completed. "},
  }));
  ASSERT_TRUE(input.has_value()) << input.error();
  EXPECT_EQ(input->session_id, kSession);
  EXPECT_EQ(input->correlation_id, kCorrelation);
  EXPECT_EQ(input->subsystem, "cloud");
  EXPECT_EQ(input->operation, "snippets.fetch");
  EXPECT_EQ(input->route, "/api/v1/zest/snippets");
  EXPECT_EQ(input->message, "Request completed.");
}

TEST(NetworkDebugInput, OutOfRangeNumbersAndUnknownMessagesAreDroppedNotRefused) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::optional<std::int64_t> status;
    std::optional<std::int64_t> duration_ms;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"as sent", {}, 200, 12, "Request completed."},
      {"status 99", {{"status", 99}}, std::nullopt, 12, "Request completed."},
      {"status 600", {{"status", 600}}, std::nullopt, 12, "Request completed."},
      {"status 100 and 599 are kept", {{"status", 100}, {"durationMs", 0}}, 100, 0, "Request completed."},
      {"status 599", {{"status", 599}}, 599, 12, "Request completed."},
      {"status as text", {{"status", "200"}}, std::nullopt, 12, "Request completed."},
      {"fractional status", {{"status", 200.5}}, std::nullopt, 12, "Request completed."},
      {"huge status", {{"status", 18446744073709551615ULL}}, std::nullopt, 12, "Request completed."},
      {"durationMs -5", {{"durationMs", -5}}, 200, std::nullopt, "Request completed."},
      {"durationMs as text", {{"durationMs", "5"}}, 200, std::nullopt, "Request completed."},
      {"message Hello", {{"message", "Hello"}}, 200, 12, std::nullopt},
      {"messages are case-sensitive", {{"message", "request completed."}}, 200, 12, std::nullopt},
      {"all absent",
       {{"status", std::nullopt}, {"durationMs", std::nullopt}, {"message", nullptr}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = read_event_input(changed(c.changes));
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->status, c.status);
    EXPECT_EQ(input->duration_ms, c.duration_ms);
    EXPECT_EQ(input->message, c.message);
  }
}

TEST(NetworkDebugInput, OptionalMembersMayBeAbsentOrNull) {
  const auto input = read_event_input(
      changed({{"method", nullptr}, {"route", std::nullopt}, {"code", nullptr}, {"metadata", std::nullopt}}));
  ASSERT_TRUE(input.has_value()) << input.error();
  EXPECT_EQ(input->method, std::nullopt);
  EXPECT_EQ(input->route, std::nullopt);
  EXPECT_EQ(input->code, std::nullopt);
  EXPECT_EQ(input->metadata, Json::object());
}

// ---- metadata ------------------------------------------------------------------------

TEST(NetworkDebugMetadata, KeepsOnlyAllowedKeysHoldingHarmlessScalars) {
  struct Case {
    const char* name;
    Json metadata;
    Json kept;
  };
  const std::vector<Case> cases = {
      {"not an object", Json::array({1, 2}), Json::object()},
      {"a string", "count", Json::object()},
      {"null", nullptr, Json::object()},
      {"token, count and a bearer reason",
       {{"token", "abc"}, {"count", 3}, {"reason", "BEARER abc.def"}},
       {{"count", 3}}},
      {"scalars of every kind",
       {{"cached", true}, {"attempt", 2}, {"retry", 0.5}, {"result", nullptr}, {"state", "open"}},
       {{"cached", true}, {"attempt", 2}, {"retry", 0.5}, {"result", nullptr}, {"state", "open"}}},
      {"containers are skipped",
       {{"source", Json::array({"a"})}, {"state", {{"a", 1}}}, {"force", false}},
       {{"force", false}}},
      {"keys are case-sensitive", {{"Count", 1}, {"COUNT", 2}}, Json::object()},
      {"a 256-byte string is kept", {{"reason", repeat('r', 256)}}, {{"reason", repeat('r', 256)}}},
      {"a 257-byte string is skipped", {{"reason", repeat('r', 257)}, {"count", 1}}, {{"count", 1}}},
      {"secret words anywhere in the text",
       {{"reason", "no Api_Key set"}, {"source", "xZestIdx"}, {"state", "username: a"}, {"result", "fine"}},
       {{"result", "fine"}}},
      {"the Kelvin sign lower-cases to k", {{"reason", "TO\u212AEN expired"}}, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_metadata(c.metadata), c.kept);
  }
}

TEST(NetworkDebugMetadata, EverySecretMarkerIsCaughtInAnyCase) {
  for (std::string marker : {"bearer", "api-key", "api_key", "apikey", "secret", "ticket", "token", "zest-id",
                             "zest_id", "zestid", "username"}) {
    SCOPED_TRACE(marker);
    std::string upper = marker;
    std::ranges::transform(upper, upper.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    EXPECT_EQ(filter_metadata({{"reason", "pre " + marker + " post"}, {"count", 1}}), Json({{"count", 1}}));
    EXPECT_EQ(filter_metadata({{"reason", "pre" + upper + "post"}, {"count", 1}}), Json({{"count", 1}}));
  }
}

TEST(NetworkDebugMetadata, MembersThatAreNotKeptDoNotCountTowardsTheLimit) {
  // Only seventeen keys are ever allowed, so a large object keeps every allowed one it holds:
  // the 33rd and later members are looked at like the first.
  Json metadata = Json::object();
  for (int i = 0; i < 40; ++i) metadata["zz" + std::to_string(i)] = i;
  const std::vector<std::string> allowed = {
      "animated", "attempt",   "cached",   "category", "configured", "count",  "deliveredSessions",
      "force",    "hasAvatar", "needsKey", "online",   "reason",     "result", "retry",
      "source",   "state",     "variant"};
  for (const std::string& key : allowed) metadata[key] = 1;
  metadata[repeat('a', 65)] = 1;
  ASSERT_GT(metadata.size(), 33U);
  const Json kept = filter_metadata(metadata);
  EXPECT_EQ(kept.size(), allowed.size());
  for (const std::string& key : allowed) EXPECT_TRUE(kept.contains(key)) << key;
}

TEST(NetworkDebugMetadata, TheJsonBudgetStopsTheVisitAtTheFirstMemberThatWouldExceedIt) {
  // Keys in byte order; long strings fill the budget before "variant", whose small value would
  // still fit but is never visited.
  const std::vector<std::string> keys = {
      "animated", "attempt",   "cached",   "category", "configured", "count",  "deliveredSessions",
      "force",    "hasAvatar", "needsKey", "online",   "reason",     "result", "retry",
      "source",   "state"};
  Json metadata = {{"variant", true}};
  for (const std::string& key : keys) metadata[key] = repeat('v', 250);
  const Json kept = filter_metadata(metadata);
  ASSERT_FALSE(kept.contains("variant"));
  ASSERT_LT(kept.size(), keys.size());
  EXPECT_LE(kept.dump().size(), kMaxMetadataBytes);
  const std::string& first_left_out = keys[kept.size()];
  Json with_next = kept;
  with_next[first_left_out] = repeat('v', 250);
  EXPECT_GT(with_next.dump().size(), kMaxMetadataBytes);

  // Exactly at the budget is kept; one byte more is not.
  const std::size_t room = kMaxMetadataBytes - kept.dump().size() - (",\"" + first_left_out + "\":\"\"").size();
  ASSERT_LE(room, 250U);
  for (const auto& [extra, fits] : {std::pair{std::size_t{0}, true}, std::pair{std::size_t{1}, false}}) {
    Json exact = metadata;
    exact[first_left_out] = repeat('e', room + extra);
    const Json exact_kept = filter_metadata(exact);
    EXPECT_EQ(exact_kept.contains(first_left_out), fits) << extra;
    if (fits) {
      EXPECT_EQ(exact_kept.dump().size(), kMaxMetadataBytes);
    }
  }
}

// ---- queries -------------------------------------------------------------------------

TEST(NetworkDebugQuery, LimitIsClampedToOneToAHundred) {
  struct Case {
    Json query;
    std::int64_t limit;
  };
  const std::vector<Case> cases = {
      {nullptr, 100},
      {Json::object(), 100},
      {{{"limit", nullptr}}, 100},
      {{{"limit", 0}}, 1},
      {{{"limit", -3}}, 1},
      {{{"limit", 1}}, 1},
      {{{"limit", 42}}, 42},
      {{{"limit", 100}}, 100},
      {{{"limit", 500}}, 100},
      {{{"limit", 18446744073709551615ULL}}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    const auto query = read_list_query(c.query);
    ASSERT_TRUE(query.has_value()) << query.error();
    EXPECT_EQ(query->limit, c.limit);
  }
}

TEST(NetworkDebugQuery, ReadsFiltersAndCursorAndNamesWhatIsWrong) {
  const auto query = read_list_query({{"subsystem", "cloud"},
                                      {"phase", "start"},
                                      {"operation", nullptr},
                                      {"cursor", {{"timestampMs", 5}, {"id", 9}}}});
  ASSERT_TRUE(query.has_value()) << query.error();
  EXPECT_EQ(query->subsystem, "cloud");
  EXPECT_EQ(query->transport, std::nullopt);
  EXPECT_EQ(query->phase, "start");
  EXPECT_EQ(query->operation, std::nullopt);
  EXPECT_EQ(query->cursor, (Cursor{.timestamp_ms = 5, .id = 9}));

  const std::string cursor_fault = "cursor must hold the integers timestampMs and id";
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::array(), "expected an object, got array"},
      {{{"subsystem", 5}}, "subsystem must be a string"},
      {{{"transport", true}}, "transport must be a string"},
      {{{"limit", "10"}}, "limit must be an integer"},
      {{{"limit", 2.5}}, "limit must be an integer"},
      {{{"cursor", 5}}, cursor_fault},
      {{{"cursor", {{"timestampMs", 5}}}}, cursor_fault},
      {{{"cursor", {{"timestampMs", "5"}, {"id", 1}}}}, cursor_fault},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json.dump());
    const auto refused = read_list_query(json);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), message);
  }
}

// ---- the store -----------------------------------------------------------------------

class NetworkDebugStore : public store::test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    events_ = std::make_unique<EventStore>(*store_, [this] { return now_; });
  }

  StoredEvent append_ok(const Json& event = valid_event()) {
    const auto input = read_event_input(event);
    EXPECT_TRUE(input.has_value()) << input.error();
    if (!input) return {};
    auto stored = events_->append(input.value());
    EXPECT_TRUE(stored.has_value()) << stored.error();
    return stored ? *stored : StoredEvent{};
  }

  Page list_ok(const ListQuery& query = {}) {
    auto page = events_->list(query);
    EXPECT_TRUE(page.has_value()) << page.error();
    return page ? *page : Page{};
  }

  std::int64_t count() { return std::stoll(scalar("SELECT count(*) FROM debug_network_events")); }

  static std::vector<std::int64_t> ids(const Page& page) {
    std::vector<std::int64_t> out;
    out.reserve(page.entries.size());
    for (const StoredEvent& stored : page.entries) out.push_back(stored.id);
    return out;
  }

  std::int64_t now_ = kNow;
  std::unique_ptr<EventStore> events_;
};

TEST_F(NetworkDebugStore, AnAppendIsStampedStoredAndAnsweredInTheDocumentedOrder) {
  const StoredEvent stored =
      append_ok(changed({{"sessionId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                         {"metadata", Json{{"token", "abc"}, {"count", 3}, {"reason", "BEARER xyz"}}}}));
  EXPECT_EQ(to_json(stored).dump(),
            R"({"id":1,"timestampMs":1700000000000,"sessionId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("correlationId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","subsystem":"cloud","transport":"http",)"
            R"("phase":"finish","operation":"snippets.fetch","method":"GET","route":"/api/v1/zest/snippets",)"
            R"("status":200,"code":"ok","durationMs":12,"message":"Request completed.","metadata":{"count":3}})");
  EXPECT_EQ(query("SELECT id, timestamp_ms, session_id, correlation_id, subsystem, transport, phase, operation, "
                  "method, route, status, code, duration_ms, message, metadata_json FROM debug_network_events"),
            (std::vector<store::test::Row>{{"1", "1700000000000", std::string(kSession), std::string(kCorrelation),
                                            "cloud", "http", "finish", "snippets.fetch", "GET", "/api/v1/zest/snippets",
                                            "200", "ok", "12", "Request completed.", R"({"count":3})"}}));
}

TEST_F(NetworkDebugStore, DroppedAndAbsentMembersAreNull) {
  const StoredEvent stored = append_ok(changed({{"status", 99},
                                                {"durationMs", -5},
                                                {"message", "Hello"},
                                                {"method", std::nullopt},
                                                {"route", nullptr},
                                                {"code", std::nullopt},
                                                {"metadata", "not an object"}}));
  const OrderedJson json = to_json(stored);
  for (const char* member : {"method", "route", "status", "code", "durationMs", "message"}) {
    EXPECT_TRUE(json[member].is_null()) << member;
  }
  EXPECT_EQ(json["metadata"], OrderedJson::object());
  EXPECT_EQ(query("SELECT method, route, status, code, duration_ms, message, metadata_json FROM debug_network_events"),
            (std::vector<store::test::Row>{
                {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "{}"}}));
}

TEST_F(NetworkDebugStore, AClockBefore1970StampsZero) {
  now_ = -5000;
  EXPECT_EQ(append_ok().timestamp_ms, 0);
}

TEST_F(NetworkDebugStore, EventsOlderThanADayGoOnTheNextAppend) {
  const StoredEvent first = append_ok();
  now_ = kNow + kRetentionMs;  // exactly a day old: kept
  append_ok();
  EXPECT_EQ(count(), 2);
  now_ = kNow + kRetentionMs + 1;
  append_ok();
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(scalar("SELECT min(id) FROM debug_network_events"), std::to_string(first.id + 1));
  // Nothing is pruned between appends: listing a day later still shows what is there.
  now_ += 10 * kRetentionMs;
  EXPECT_EQ(list_ok().entries.size(), 2U);
}

TEST_F(NetworkDebugStore, OnlyTheNewestFiveThousandStayAndAClockSetBackCannotDisplaceThem) {
  for (std::int64_t i = 0; i <= kMaxStoredEvents; ++i) {
    now_ = kNow + i / 10;  // ten events share each millisecond
    append_ok();
  }
  EXPECT_EQ(count(), kMaxStoredEvents);
  EXPECT_EQ(scalar("SELECT min(id) FROM debug_network_events"), "2");

  // An event older than all of them is pruned by its own append, which then has nothing to
  // answer: the whole append is undone.
  now_ = kNow - 1;
  const auto input = read_event_input(valid_event());
  ASSERT_TRUE(input.has_value());
  const auto refused = events_->append(input.value());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Could not read stored network debug event");
  EXPECT_EQ(count(), kMaxStoredEvents);
  EXPECT_EQ(scalar("SELECT min(id) FROM debug_network_events"), "2");
  EXPECT_EQ(scalar("SELECT max(id) FROM debug_network_events"), std::to_string(kMaxStoredEvents + 1));
}

TEST_F(NetworkDebugStore, AFailedInsertUndoesTheAgePruningToo) {
  append_ok();
  store::test::raw_exec(dir_.db(),
                        "CREATE TRIGGER refuse_tickets BEFORE INSERT ON debug_network_events "
                        "WHEN NEW.operation = 'ticket.issue' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;");
  now_ = kNow + 2 * kRetentionMs;
  const auto input = read_event_input(changed({{"operation", "ticket.issue"}}));
  ASSERT_TRUE(input.has_value());
  const auto refused = events_->append(input.value());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "disk on fire");
  EXPECT_EQ(count(), 1);
  // The store goes on working after the failure.
  append_ok();
  EXPECT_EQ(count(), 1);
}

TEST_F(NetworkDebugStore, LimitsShapeThePage) {
  for (int i = 0; i < 150; ++i) {
    now_ = kNow + i;
    append_ok();
  }
  struct Case {
    std::optional<std::int64_t> limit;
    std::size_t size;
  };
  for (const auto& [limit, size] : std::vector<Case>{{std::nullopt, 100}, {0, 1}, {-3, 1}, {7, 7}, {500, 100}}) {
    SCOPED_TRACE(limit.value_or(-999));
    // As the page would send it, so the clamping on the way in is covered too.
    Json json = Json::object();
    if (limit) json["limit"] = *limit;
    const auto query = read_list_query(json);
    ASSERT_TRUE(query.has_value());
    const Page page = list_ok(*query);
    ASSERT_EQ(page.entries.size(), size);
    EXPECT_EQ(page.entries.front().id, 150);
    EXPECT_EQ(page.next_cursor,
              std::optional(Cursor{.timestamp_ms = page.entries.back().timestamp_ms, .id = page.entries.back().id}));
  }
  // A limit that bypassed the reader is still held to the page size.
  EXPECT_EQ(list_ok({.limit = 1000}).entries.size(), 100U);
  EXPECT_EQ(list_ok({.limit = -1}).entries.size(), 1U);
}

TEST_F(NetworkDebugStore, PagingVisitsEveryEventOnceNewestFirstThroughSharedMilliseconds) {
  // 23 events, four to a millisecond, and one out of step: appended last but stamped earliest.
  for (int i = 0; i < 22; ++i) {
    now_ = kNow + i / 4;
    append_ok();
  }
  now_ = kNow - 1;
  append_ok();
  const auto expected_rows = query("SELECT id FROM debug_network_events ORDER BY timestamp_ms DESC, id DESC");
  std::vector<std::int64_t> expected;
  expected.reserve(expected_rows.size());
  for (const auto& row : expected_rows) expected.push_back(std::stoll(row.front().value_or("")));

  for (const std::int64_t limit : {1, 3, 4, 5, 23, 100}) {
    SCOPED_TRACE(limit);
    std::vector<std::int64_t> visited;
    ListQuery list_query{.limit = limit};
    for (int pages = 0; pages < 30; ++pages) {
      const Page page = list_ok(list_query);
      ASSERT_LE(page.entries.size(), static_cast<std::size_t>(limit));
      const std::vector<std::int64_t> page_ids = ids(page);
      visited.insert(visited.end(), page_ids.begin(), page_ids.end());
      if (!page.next_cursor) break;
      list_query.cursor = page.next_cursor;
    }
    EXPECT_EQ(visited, expected);
  }
}

TEST_F(NetworkDebugStore, FiltersCompareExactlyAndCombine) {
  const auto with = [](const char* subsystem, const char* transport, const char* phase, const char* operation) {
    return changed({{"subsystem", subsystem},
                    {"transport", transport},
                    {"phase", phase},
                    {"operation", operation},
                    {"method", std::nullopt},
                    {"route", std::nullopt}});
  };
  const std::int64_t a = append_ok(with("cloud", "http", "start", "snippets.fetch")).id;
  const std::int64_t b = append_ok(with("cloud", "http", "finish", "snippets.fetch")).id;
  const std::int64_t c = append_ok(with("live-send", "socket.io", "event", "socket.state")).id;
  const std::int64_t d = append_ok(with("live-send", "http", "start", "directory.get")).id;

  struct Case {
    const char* name;
    ListQuery query;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases = {
      {"none", {}, {d, c, b, a}},
      {"subsystem", {.subsystem = "cloud"}, {b, a}},
      {"transport", {.transport = "http"}, {d, b, a}},
      {"phase", {.phase = "start"}, {d, a}},
      {"operation", {.operation = "socket.state"}, {c}},
      {"subsystem and phase", {.subsystem = "live-send", .phase = "start"}, {d}},
      {"all four", {.subsystem = "cloud", .transport = "http", .phase = "finish", .operation = "snippets.fetch"}, {b}},
      {"no case folding", {.subsystem = "Cloud"}, {}},
      {"outside the vocabulary", {.operation = "anything"}, {}},
      {"filter and cursor", {.transport = "http", .cursor = Cursor{.timestamp_ms = kNow, .id = d}}, {b, a}},
      {"quote injection", {.subsystem = "cloud' OR '1'='1"}, {}},
      {"statement injection", {.phase = "x'); DROP TABLE debug_network_events; --"}, {}},
      {"wildcards", {.operation = "%"}, {}},
      {"parameter marker", {.subsystem = "?"}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Page page = list_ok(test.query);
    EXPECT_EQ(ids(page), test.ids);
    EXPECT_EQ(page.next_cursor, std::nullopt);
  }
  EXPECT_EQ(count(), 4);
}

TEST_F(NetworkDebugStore, ClearAnswersHowManyWentAndLeavesTheRestOfTheStore) {
  set_ok("kept", Json("here"));
  auto empty = events_->clear();
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, 0);
  for (int i = 0; i < 3; ++i) append_ok();
  auto cleared = events_->clear();
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(*cleared, 3);
  EXPECT_TRUE(list_ok().entries.empty());
  EXPECT_EQ(get_ok("kept"), Json("here"));
  // Ids are not reused after a clear, so an old cursor never names a new event.
  EXPECT_EQ(append_ok().id, 4);
}

TEST_F(NetworkDebugStore, ClearingInsideAnotherFlowFollowsThatFlowsTransaction) {
  for (int i = 0; i < 2; ++i) append_ok();
  auto undone = store_->with_connection([](store::Connection& connection) -> Result<std::int64_t> {
    auto transaction = store::Transaction::begin(connection);
    if (!transaction) return std::unexpected(transaction.error());
    return clear_events(connection);  // the transaction is dropped, not committed
  });
  ASSERT_TRUE(undone.has_value()) << undone.error();
  EXPECT_EQ(*undone, 2);
  EXPECT_EQ(count(), 2);

  auto done = store_->with_connection([](store::Connection& connection) { return clear_events(connection); });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(*done, 2);
  EXPECT_EQ(count(), 0);
}

TEST_F(NetworkDebugStore, APoisonedStoreRefusesEveryOperation) {
  append_ok();
  EXPECT_THROW((void)store_->with_connection([](store::Connection&) -> int { throw std::runtime_error("crashed"); }),
               std::runtime_error);
  const auto input = read_event_input(valid_event());
  ASSERT_TRUE(input.has_value());
  const std::string poisoned = "poisoned lock: another task failed inside";
  const auto appended = events_->append(input.value());
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error(), poisoned);
  const auto listed = events_->list({});
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), poisoned);
  const auto cleared = events_->clear();
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error(), poisoned);
  EXPECT_EQ(count(), 1);
}

// ---- the commands --------------------------------------------------------------------

class NetworkDebugCommands : public store::test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    bridge::add_debug_commands(table_, {.store = *store_,
                                        .announce =
                                            [this](const OrderedJson& event) {
                                              announced_.push_back(event.dump());
                                              if (announce_fails_) throw std::runtime_error("page gone");
                                            },
                                        .clock = [] { return kNow; }});
  }

  // The envelope text the page receives.
  std::string call(const std::string& name, Json args = Json::object()) {
    const bridge::Command* command = table_.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (command == nullptr) return {};
    EXPECT_EQ(command->run_on, bridge::RunOn::worker) << name;
    if (command->handler) return bridge::encode_answer(bridge::invoke(*command, bridge::Call{name, std::move(args)}));
    std::promise<std::string> envelope;
    bridge::invoke_async(
        *command, bridge::Call{name, std::move(args)},
        bridge::Responder(name, [&envelope](std::string text) { envelope.set_value(std::move(text)); }));
    return envelope.get_future().get();
  }

  bridge::CommandTable table_;
  std::vector<std::string> announced_;
  bool announce_fails_ = false;
};

TEST_F(NetworkDebugCommands, AppendAnswersTheStoredEventAndAnnouncesIt) {
  const std::string envelope = call("append_debug_network_event", {{"event", valid_event()}});
  const std::string event =
      R"({"id":1,"timestampMs":1700000000000,"sessionId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("correlationId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","subsystem":"cloud","transport":"http",)"
      R"("phase":"finish","operation":"snippets.fetch","method":"GET","route":"/api/v1/zest/snippets",)"
      R"("status":200,"code":"ok","durationMs":12,"message":"Request completed.","metadata":{"count":3}})";
  EXPECT_EQ(envelope, R"({"ok":true,"value":)" + event + "}");
  EXPECT_EQ(announced_, std::vector<std::string>{event});

  EXPECT_EQ(call("list_debug_network_events", {{"query", {{"limit", 0}}}}),
            R"({"ok":true,"value":{"entries":[)" + event + R"(],"nextCursor":null}})");
}

TEST_F(NetworkDebugCommands, RefusalsStoreAndAnnounceNothing) {
  struct Case {
    const char* name;
    Json args;
    std::string error;  // contained in the rejection
  };
  const std::vector<Case> cases = {
      {"no event", Json::object(), "\"event\""},
      {"event not an object", {{"event", "x"}}, "\"event\""},
      {"bad session", {{"event", changed({{"sessionId", "nope"}})}}, "Invalid network debug session ID"},
      {"route query",
       {{"event", changed({{"route", "/zest?token=1"}})}},
       "Network debug routes must not contain query strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json envelope = Json::parse(call("append_debug_network_event", c.args));
    EXPECT_EQ(envelope["ok"], false);
    EXPECT_NE(envelope["error"].get<std::string>().find(c.error), std::string::npos) << envelope.dump();
  }
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM debug_network_events"), "0");
}

TEST_F(NetworkDebugCommands, ALostAnnouncementDoesNotFailTheAppend) {
  announce_fails_ = true;
  const Json envelope = Json::parse(call("append_debug_network_event", {{"event", valid_event()}}));
  EXPECT_EQ(envelope["ok"], true);
  EXPECT_EQ(announced_.size(), 1U);
  EXPECT_EQ(scalar("SELECT count(*) FROM debug_network_events"), "1");
}

TEST_F(NetworkDebugCommands, ListPagesWithTheCursorAndClearCounts) {
  EXPECT_EQ(call("clear_debug_network_events"), R"({"ok":true,"value":0})");
  for (int i = 0; i < 3; ++i) call("append_debug_network_event", {{"event", valid_event()}});

  const Json first = Json::parse(call("list_debug_network_events", {{"query", {{"limit", 2}}}}));
  ASSERT_EQ(first["ok"], true);
  EXPECT_EQ(first["value"]["entries"].size(), 2U);
  EXPECT_EQ(first["value"]["nextCursor"], Json({{"timestampMs", kNow}, {"id", 2}}));
  const Json second = Json::parse(
      call("list_debug_network_events", {{"query", {{"limit", 2}, {"cursor", first["value"]["nextCursor"]}}}}));
  EXPECT_EQ(second["value"]["entries"].size(), 1U);
  EXPECT_EQ(second["value"]["entries"][0]["id"], 1);
  EXPECT_EQ(second["value"]["nextCursor"], nullptr);

  // No query at all lists everything.
  EXPECT_EQ(Json::parse(call("list_debug_network_events"))["value"]["entries"].size(), 3U);
  const Json refused = Json::parse(call("list_debug_network_events", {{"query", {{"subsystem", 1}}}}));
  EXPECT_EQ(refused["ok"], false);
  const std::string error = refused["error"].get<std::string>();
  EXPECT_NE(error.find("\"query\""), std::string::npos) << error;
  EXPECT_NE(error.find("subsystem must be a string"), std::string::npos) << error;

  EXPECT_EQ(call("clear_debug_network_events"), R"({"ok":true,"value":3})");
}

}  // namespace
}  // namespace zest::network_debug
