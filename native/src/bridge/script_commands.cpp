#include "bridge/commands.hpp"
#include "hotkeys/hotkey_service.hpp"
#include "scripts/custom_scripts.hpp"
#include "scripts/script_settings.hpp"

namespace zest::bridge {

void add_script_commands(CommandTable& table, store::Store& store, hotkeys::HotkeyService& service) {
  table.add("get_custom_scripts", RunOn::worker, [&store](const Args&) -> Answer {
    auto scripts = scripts::load_custom_scripts(store);
    if (!scripts) return std::unexpected(Json(scripts.error()));
    return Json{{"ok", true}, {"scripts", std::move(*scripts)}};
  });

  table.add("set_custom_scripts", RunOn::worker, [&store](Args& args) -> Answer {
    auto scripts = args.take("scripts");
    if (!scripts) return std::unexpected(scripts.error());
    auto saved = scripts::save_custom_scripts(store, std::move(*scripts));
    return saved ? outcome_ok() : outcome_error(saved.error());
  });

  // Answered through a responder only to keep the members in the order the page documents.
  table.add_async("get_script_settings", RunOn::worker, [&store](const Args&, const Responder& respond) {
    auto settings = scripts::load_script_settings(store);
    if (!settings) return respond(Answer(std::unexpect, settings.error()));
    OrderedJson answer = OrderedJson::object();
    answer["ok"] = true;
    answer["settings"] = scripts::to_json(*settings);
    respond(OrderedAnswer(std::move(answer)));
  });

  // The shortcuts are checked against the hotkey map in the hotkey service's turn, so a map
  // being applied at the same moment is either seen whole or sees these settings.
  table.add_async("set_script_settings", RunOn::main_thread, [&service](Args& args, Responder respond) {
    auto settings = args.take("settings");
    if (!settings) return respond(Answer(std::unexpect, std::move(settings.error())));
    auto sent = scripts::decode_sent_settings(*settings);
    if (!sent) return respond(Answer(std::unexpect, args.error("settings", sent.error())));
    service.save_script_settings(std::move(*sent),
                                 [respond = std::move(respond)](std::expected<void, std::string> saved) {
                                   respond(Answer(saved ? outcome_ok() : outcome_error(saved.error())));
                                 });
  });
}

}  // namespace zest::bridge
