#include "bridge/commands.hpp"
#include "hotkeys/hotkey_service.hpp"

namespace zest::bridge {

// The four commands queue on the hotkey service and answer when their turn has run, so a
// command waiting behind a slow registration holds no worker. Snapshots keep their member
// order: the page lists slots and registrations in the order they come.
void add_hotkey_commands(CommandTable& table, hotkeys::HotkeyService& service) {
  table.add_async("get_hotkey_snapshot", RunOn::main_thread, [&service](const Args&, Responder respond) {
    service.snapshot(
        [respond = std::move(respond)](OrderedJson snapshot) { respond(OrderedAnswer(std::move(snapshot))); });
  });

  // A bad map or a refused chord is an answer (the snapshot's issues), never a rejection; only
  // an argument of the wrong shape is refused.
  table.add_async("apply_hotkey_map", RunOn::main_thread, [&service](Args& args, Responder respond) {
    auto hotkeys = args.take("hotkeys");
    if (!hotkeys) return respond(Answer(std::unexpect, std::move(hotkeys.error())));
    if (auto problem = hotkeys::malformed_map(*hotkeys))
      return respond(Answer(std::unexpect, args.error("hotkeys", *problem)));
    service.apply(std::move(*hotkeys), /*check_script_bindings=*/true,
                  [respond = std::move(respond)](std::expected<OrderedJson, std::string> snapshot) {
                    if (!snapshot) return respond(Answer(std::unexpect, snapshot.error()));
                    respond(OrderedAnswer(std::move(*snapshot)));
                  });
  });

  table.add_async("suspend_global_hotkeys", RunOn::main_thread, [&service](const Args&, Responder respond) {
    service.suspend(
        [respond = std::move(respond)](OrderedJson snapshot) { respond(OrderedAnswer(std::move(snapshot))); });
  });

  table.add_async("resume_global_hotkeys", RunOn::main_thread, [&service](const Args&, Responder respond) {
    service.resume(
        [respond = std::move(respond)](OrderedJson snapshot) { respond(OrderedAnswer(std::move(snapshot))); });
  });
}

}  // namespace zest::bridge
