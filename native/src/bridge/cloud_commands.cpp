/*
 * Registers the cloud bridge commands on a command table, each as a lambda sharing one heap copy
 * of the cloud context. Handlers read their arguments through Args, call a credentials, snippet,
 * preference or request helper, and pass a cloud error through to_wire before rejecting with it.
 * Asynchronous handlers answer through their responder, usually as an OrderedAnswer so the value
 * keeps its member order. Two commands run on the main thread: open_update_url and
 * zest_cancel_cloud_request; the rest run on workers.
 */
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/commands.hpp"
#include "cloud/credentials.hpp"
#include "cloud/identity.hpp"
#include "cloud/preferences.hpp"
#include "cloud/snippet_sync.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::bridge {

namespace {
// The store key under which set_preference_sync_store keeps the page's object and
// get_preference_sync_store reads it back.
constexpr std::string_view kPreferenceSyncStoreKey = "preferenceSyncStore";
}  // namespace

void add_cloud_commands(CommandTable& table, CloudContext cloud) {
  // Moved into a shared_ptr so every handler lambda and the preferences factory hold it by copy
  // and keep it alive as long as they live; the references inside it must still outlive the table.
  auto context = std::make_shared<CloudContext>(std::move(cloud));

  table.add("get_cloud_credential_status", RunOn::worker, [context](const Args&) -> Answer {
    auto key = context->credentials.read_key();
    // read_key yields an expected of an optional: an error means the key could not be read,
    // answered as unconfigured with that error; an empty optional means no key is stored.
    if (!key) return Json{{"ok", false}, {"configured", false}, {"error", key.error()}};
    return Json{{"ok", true}, {"configured", key->has_value()}};
  });

  table.add("set_api_key", RunOn::worker, [context](const Args& args) -> Answer {
    auto key = args.string("apiKey");
    if (!key) return std::unexpected(key.error());
    // Besides the key, set_api_key is given the HTTP client and origin; its failure is a cloud
    // error, sent in wire form.
    auto set = context->credentials.set_api_key(*key, context->http, context->origin);
    if (!set) return std::unexpected(Json(cloud::to_wire(set.error())));
    return Json{{"ok", true}, {"configured", true}};
  });

  table.add("clear_api_key", RunOn::worker, [context](const Args&) -> Answer {
    auto cleared = context->credentials.clear_api_key();
    if (!cleared) return std::unexpected(Json(cleared.error()));
    return Json{{"ok", true}};
  });

  table.add_async("zest_get_identity", RunOn::worker, [context](const Args&, const Responder& respond) {
    // The key is passed as a reader lambda rather than a value, so the request helper reads it
    // through the shared context.
    const cloud::ZestRequests requests(context->origin, context->http,
                                       [context] { return context->credentials.read_key(); });
    auto identity = cloud::get_identity(requests);
    // A failure is rejected as a plain Answer holding the wire error; only a success goes as an
    // OrderedAnswer.
    if (!identity) return respond(Answer(std::unexpect, Json(cloud::to_wire(identity.error()))));
    respond(OrderedAnswer(std::move(*identity)));
  });

  table.add("zest_get_app_compatibility", RunOn::worker, [context](const Args&) -> Answer {
    auto answer = cloud::get_app_compatibility(context->http, context->origin);
    if (!answer) return std::unexpected(Json(cloud::to_wire(answer.error())));
    return std::move(*answer);
  });

  table.add("open_update_url", RunOn::main_thread, [context](const Args& args) -> Answer {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    // The URL must pass check_update_url for the domain derived from the origin before the opener
    // is asked.
    if (auto allowed = cloud::check_update_url(*url, cloud::service_domain(context->origin)); !allowed)
      return std::unexpected(Json(allowed.error()));
    if (auto opened = context->opener.open(*url); !opened) return std::unexpected(Json(opened.error()));
    return Json{{"ok", true}};
  });

  // Never fails for the network, the service or the store: the answer carries the cache and why.
  table.add_async("fetch_snippets", RunOn::worker, [context](const Args& args, const Responder& respond) {
    // Both arguments are read before either is checked; an absent force counts as false, and an
    // absent accountId reaches fetch as an empty optional.
    auto force = args.optional_bool("force");
    auto account = args.optional_string("accountId");
    if (!force) return respond(OrderedAnswer(std::unexpect, force.error()));
    if (!account) return respond(OrderedAnswer(std::unexpect, account.error()));
    respond(OrderedAnswer(context->snippets.fetch(force->value_or(false), *account)));
  });

  table.add_async("get_cached_snippets", RunOn::worker, [context](const Args& args, const Responder& respond) {
    auto account = args.optional_string("accountId");
    if (!account) return respond(OrderedAnswer(std::unexpect, account.error()));
    respond(OrderedAnswer(context->snippets.cached(*account)));
  });

  table.add_async("get_sync_status", RunOn::worker, [context](const Args&, const Responder& respond) {
    respond(OrderedAnswer(context->snippets.status()));
  });

  // A factory rather than one shared object: each preference call builds its own
  // PreferenceRequests with the cancellation registry, and the requestId given to get or put is
  // the one zest_cancel_cloud_request hands to that registry.
  const auto preferences = [context] {
    return cloud::PreferenceRequests(
        context->origin, context->http, [context] { return context->credentials.read_key(); }, context->cancellation);
  };
  table.add_async("zest_get_preferences", RunOn::worker, [preferences](const Args& args, const Responder& respond) {
    auto id = args.string("requestId");
    if (!id) return respond(OrderedAnswer(std::unexpect, id.error()));
    auto answer = preferences().get(*id);
    if (!answer) return respond(Answer(std::unexpect, Json(cloud::to_wire(answer.error()))));
    respond(OrderedAnswer(std::move(*answer)));
  });
  table.add_async("zest_put_preferences", RunOn::worker, [preferences](Args& args, const Responder& respond) {
    auto id = args.string("requestId");
    if (!id) return respond(OrderedAnswer(std::unexpect, id.error()));
    // take moves the preferences value out of the arguments instead of copying it, which is why
    // this handler takes non-const Args.
    auto write = args.take("preferences");
    if (!write) return respond(OrderedAnswer(std::unexpect, write.error()));
    auto answer = preferences().put(*id, *write);
    if (!answer) return respond(Answer(std::unexpect, Json(cloud::to_wire(answer.error()))));
    respond(OrderedAnswer(std::move(*answer)));
  });

  // The page owns this value's shape (it reads and checks it itself); the core only keeps it.
  table.add("get_preference_sync_store", RunOn::worker, [context](const Args&) -> Answer {
    auto stored = context->store.get(kPreferenceSyncStoreKey);
    if (!stored) return std::unexpected(Json(stored.error()));
    // A key never stored answers an empty object, so the page always receives an object.
    return Json{{"ok", true}, {"store", stored->value_or(Json::object())}};
  });
  table.add("set_preference_sync_store", RunOn::worker, [context](Args& args) -> Answer {
    auto value = args.take("preferenceSyncStore");
    if (!value) return std::unexpected(value.error());
    // Only the top-level type is checked. Both outcomes are successful answers whose value is an
    // outcome object, not rejections.
    if (!value->is_object()) return outcome_error("Invalid preference sync store");
    auto written = context->store.set(kPreferenceSyncStoreKey, std::move(*value));
    return written ? outcome_ok() : outcome_error(written.error());
  });

  // Never fails: a missing id cancels nothing.
  table.add("zest_cancel_cloud_request", RunOn::main_thread, [context](const Args& args) -> Answer {
    auto id = args.string("requestId");
    // A missing or non-string requestId short-circuits to false without touching the registry.
    const bool cancelled = id && context->cancellation.cancel(*id);
    return Json{{"ok", true}, {"cancelled", cancelled}};
  });
}

}  // namespace zest::bridge
