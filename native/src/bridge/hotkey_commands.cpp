#include "bridge/commands.hpp"
#include "hotkeys/hotkey_service.hpp"

namespace zest::bridge {

void add_hotkey_commands(CommandTable& table, hotkeys::HotkeyService& service) {
  table.add("get_hotkey_snapshot", RunOn::worker, [&service](const Args&) -> Answer {
    return Json(service.snapshot());
  });

  // A bad map or a refused chord is an answer (the snapshot's issues), never a rejection; only
  // an argument of the wrong shape is refused.
  table.add("apply_hotkey_map", RunOn::worker, [&service](const Args& args) -> Answer {
    const auto hotkeys = args.value("hotkeys");
    if (!hotkeys) return std::unexpected(hotkeys.error());
    auto snapshot = service.apply(*hotkeys, /*check_script_bindings=*/true);
    if (!snapshot) return std::unexpected(args.error("hotkeys", snapshot.error()));
    return Json(std::move(*snapshot));
  });

  table.add("suspend_global_hotkeys", RunOn::worker, [&service](const Args&) -> Answer {
    return Json(service.suspend());
  });

  table.add("resume_global_hotkeys", RunOn::worker, [&service](const Args&) -> Answer {
    return Json(service.resume());
  });
}

}  // namespace zest::bridge
