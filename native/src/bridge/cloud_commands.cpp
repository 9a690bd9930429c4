#include <memory>
#include <utility>

#include "bridge/commands.hpp"
#include "cloud/credentials.hpp"
#include "cloud/identity.hpp"
#include "cloud/zest_requests.hpp"

namespace zest::bridge {

void add_cloud_commands(CommandTable& table, CloudContext cloud) {
  auto context = std::make_shared<CloudContext>(std::move(cloud));

  table.add("get_cloud_credential_status", RunOn::worker, [context](const Args&) -> Answer {
    auto key = context->credentials.read_key();
    if (!key) return Json{{"ok", false}, {"configured", false}, {"error", key.error()}};
    return Json{{"ok", true}, {"configured", key->has_value()}};
  });

  table.add("set_api_key", RunOn::worker, [context](const Args& args) -> Answer {
    auto key = args.string("apiKey");
    if (!key) return std::unexpected(key.error());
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
    const cloud::ZestRequests requests(context->origin, context->http,
                                       [context] { return context->credentials.read_key(); });
    auto identity = cloud::get_identity(requests);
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
    if (auto allowed = cloud::check_update_url(*url, cloud::service_domain(context->origin)); !allowed)
      return std::unexpected(Json(allowed.error()));
    if (auto opened = context->opener.open(*url); !opened) return std::unexpected(Json(opened.error()));
    return Json{{"ok", true}};
  });

  // Never fails: a missing id cancels nothing.
  table.add("zest_cancel_cloud_request", RunOn::main_thread, [context](const Args& args) -> Answer {
    auto id = args.string("requestId");
    const bool cancelled = id && context->cancellation.cancel(*id);
    return Json{{"ok", true}, {"cancelled", cancelled}};
  });
}

}  // namespace zest::bridge
