#include <memory>
#include <utility>

#include "bridge/commands.hpp"
#include "network_debug/event_store.hpp"

namespace zest::bridge {
namespace {

struct DebugCommands {
  network_debug::EventStore events;
  std::function<void(const OrderedJson& event)> announce;
};

}  // namespace

void add_debug_commands(CommandTable& table, DebugContext debug) {
  network_debug::Clock clock =
      debug.clock ? std::move(debug.clock) : network_debug::Clock(network_debug::system_now_ms);
  auto context = std::make_shared<DebugCommands>(network_debug::EventStore(debug.store, std::move(clock)),
                                                 std::move(debug.announce));

  // Answered through responders so the events keep the member order the page documents.
  table.add_async("append_debug_network_event", RunOn::worker, [context](const Args& args, const Responder& respond) {
    auto event = args.object("event");
    if (!event) return respond(Answer(std::unexpect, std::move(event.error())));
    auto input = network_debug::read_event_input(*event);
    if (!input) return respond(Answer(std::unexpect, Json(std::move(input.error()))));
    auto stored = context->events.append(*input);
    if (!stored) return respond(Answer(std::unexpect, Json(std::move(stored.error()))));
    OrderedJson answer = network_debug::to_json(*stored);
    if (context->announce) {
      // The event is stored whatever becomes of the notice; the page can always list it.
      try {
        context->announce(answer);
      } catch (...) {  // NOLINT(bugprone-empty-catch): a lost notice is not the append's failure
      }
    }
    respond(OrderedAnswer(std::move(answer)));
  });

  table.add_async("list_debug_network_events", RunOn::worker, [context](const Args& args, const Responder& respond) {
    // No query at all lists the newest page unfiltered.
    const Json raw = args.value("query").value_or(nullptr);
    auto query = network_debug::read_list_query(raw);
    if (!query) return respond(Answer(std::unexpect, args.error("query", query.error())));
    auto page = context->events.list(*query);
    if (!page) return respond(Answer(std::unexpect, Json(std::move(page.error()))));
    respond(OrderedAnswer(network_debug::to_json(*page)));
  });

  table.add("clear_debug_network_events", RunOn::worker, [context](const Args&) -> Answer {
    auto removed = context->events.clear();
    if (!removed) return std::unexpected(Json(std::move(removed.error())));
    return Json(*removed);
  });
}

}  // namespace zest::bridge
