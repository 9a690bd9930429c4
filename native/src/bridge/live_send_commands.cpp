/*
 * Registers the Live Send commands. Each runs on a worker, builds a request helper from one shared
 * context and calls one Client method with its arguments. It then answers with either the ordered
 * JSON result or, as a rejection, the service error in wire form.
 */
#include <memory>
#include <utility>

#include "bridge/commands.hpp"
#include "cloud/zest_requests.hpp"
#include "live_send/client.hpp"

namespace zest::bridge {
namespace {

using Outcome = std::expected<cloud::OrderedJson, cloud::ServiceError>;

void answer(const Responder& respond, Outcome outcome) {
  if (!outcome) return respond(Answer(std::unexpect, Json(cloud::to_wire(outcome.error()))));
  respond(OrderedAnswer(std::move(*outcome)));
}

// A missing member reads as null, which no Zest ID or version is.
Json argument(const Args& args, std::string_view name) {
  return args.value(name).value_or(nullptr);
}

}  // namespace

void add_live_send_commands(CommandTable& table, LiveSendContext live_send) {
  // Shared so that every registered handler keeps the context alive after this function returns,
  // without a copy per command.
  auto context = std::make_shared<LiveSendContext>(std::move(live_send));
  // Each call runs a request of its own on a worker; the requests share the client and the key.
  const auto run = [&table, context](const char* name, auto call) {
    table.add_async(name, RunOn::worker, [context, call](const Args& args, const Responder& respond) {
      // Built anew for each call from the context's origin, HTTP client and key reader.
      const cloud::ZestRequests requests(context->origin, context->http, context->read_key);
      // The Client wraps this call's request helper, and its outcome goes straight to answer.
      answer(respond, call(live_send::Client(requests), args));
    });
  };
  run("zest_get_profile", [](const live_send::Client& client, const Args&) { return client.profile(); });
  run("zest_get_directory", [](const live_send::Client& client, const Args&) { return client.directory(); });
  run("zest_create_contact_request", [](const live_send::Client& client, const Args& args) {
    return client.request_contact(argument(args, "zestId"));
  });
  run("zest_accept_contact_request", [](const live_send::Client& client, const Args& args) {
    return client.accept_request(argument(args, "zestId"));
  });
  run("zest_decline_contact_request", [](const live_send::Client& client, const Args& args) {
    return client.decline_request(argument(args, "zestId"));
  });
  run("zest_cancel_contact_request", [](const live_send::Client& client, const Args& args) {
    return client.cancel_request(argument(args, "zestId"));
  });
  run("zest_remove_contact", [](const live_send::Client& client, const Args& args) {
    return client.remove_contact(argument(args, "zestId"));
  });
  run("zest_issue_realtime_ticket",
      [](const live_send::Client& client, const Args&) { return client.realtime_ticket(); });
  // Only animated is checked here. Absent or null reads as false and a boolean is used as given.
  // Anything else, such as the string "yes", is rejected with status 400 before any request is
  // made.
  run("zest_fetch_avatar", [](const live_send::Client& client, const Args& args) -> Outcome {
    const Json animated = argument(args, "animated");
    if (!animated.is_null() && !animated.is_boolean())
      return std::unexpected(cloud::ServiceError{"request_failed", "The animated argument must be a boolean", 400});
    return client.avatar(argument(args, "zestId"), argument(args, "version"),
                         animated.is_boolean() && animated.get<bool>());
  });
}

}  // namespace zest::bridge
